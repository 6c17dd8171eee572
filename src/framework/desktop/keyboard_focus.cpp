#include "framework/desktop/keyboard_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kavel::desktop {

namespace {

// Whether `inner` is `outer` or lies inside it.
bool within(Display* display, Window inner, Window outer) {
  while (inner != None && inner != PointerRoot) {
    if (inner == outer) return true;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, inner, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    inner = parent;
  }
  return false;
}

}  // namespace

bool has_keyboard_focus(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return gtk_window_has_toplevel_focus(window);
  Display* display = GDK_WINDOW_XDISPLAY(native);
  Window focus = None;
  int revert = 0;
  // A window destroyed meanwhile is an error the server may send; GDK's trap keeps it from ending the program.
  gdk_x11_display_error_trap_push(gdk_window_get_display(native));
  XGetInputFocus(display, &focus, &revert);
  const bool inside = within(display, focus, GDK_WINDOW_XID(native));
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(native));
  return inside;
}

}  // namespace kavel::desktop
