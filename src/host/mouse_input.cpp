#include "host/mouse_input.h"

#include "halvane.h"

namespace kavel::host {

int32_t engine_button(guint gdk_button) {
  switch (gdk_button) {
    case 1: return HALVANE_MOUSE_LEFT;
    case 2: return HALVANE_MOUSE_MIDDLE;
    case 3: return HALVANE_MOUSE_RIGHT;
    // Back and forward: the engine numbers them as X does, and reports
    // them as xterm does. The wheel's 4 to 7 come as scroll events.
    case 8:
    case 9: return int32_t(gdk_button);
    default: return HALVANE_MOUSE_UNKNOWN;
  }
}

ScrollDelta wheel_step(GdkScrollDirection direction) {
  switch (direction) {
    case GDK_SCROLL_UP: return {0, 1};
    case GDK_SCROLL_DOWN: return {0, -1};
    case GDK_SCROLL_LEFT: return {1, 0};
    case GDK_SCROLL_RIGHT: return {-1, 0};
    default: return {};
  }
}

}  // namespace kavel::host
