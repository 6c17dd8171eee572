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

// Whether a focus asked for on `window` goes to the X server itself: on X11
// with no window manager. A window manager is asked as before, with the
// current time: it weighs a request's time by rules of its own.
bool asks_server_itself(GdkWindow* window) {
  return window != nullptr && GDK_IS_X11_WINDOW(window) &&
         !gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                              gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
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

guint32 focus_time_now(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!asks_server_itself(native)) return GDK_CURRENT_TIME;
  // The server answers with a property change on the window, which it must hear.
  gdk_window_set_events(native, GdkEventMask(gdk_window_get_events(native) | GDK_PROPERTY_CHANGE_MASK));
  // A millisecond back: a focus change within the same millisecond, after
  // the show, has the same time, and the server lets an ask of equal time win.
  const guint32 now = gdk_x11_get_server_time(native);
  return now > 1 ? now - 1 : now;
}

bool focus_unless_moved_since(GtkWindow* window, guint32 since) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native == nullptr) return true;
  gdk_window_focus(native, since);
  if (since == GDK_CURRENT_TIME || !asks_server_itself(native)) return true;
  // The server has set the focus or passed over the ask by now: its answer is final.
  return has_keyboard_focus(window);
}

}  // namespace kavel::desktop
