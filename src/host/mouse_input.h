#pragma once
// The engine's mouse input for GDK's: button numbers and wheel steps.

#include <gtk/gtk.h>

#include <cstdint>

namespace kavel::host {

// The engine's button for a GDK button: 1 left, 2 middle, 3 right, 8 back
// and 9 forward; unknown for the rest.
int32_t engine_button(guint gdk_button);

// One wheel step in the engine's deltas, positive upward and leftward.
struct ScrollDelta {
  double x = 0;
  double y = 0;
};
// The step of a discrete scroll direction; none for GDK_SCROLL_SMOOTH.
ScrollDelta wheel_step(GdkScrollDirection direction);

}  // namespace kavel::host
