/*
 * Queues a redraw of the whole widget each time a run of X11 exposes ends. A filter on the native
 * window sees the raw events; it is added on realize and removed on unrealize, so it lives as long
 * as that native window.
 */
#include "framework/desktop/expose_repaint.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kavel::desktop {

namespace {
GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer window) {
  const auto* event = static_cast<XEvent*>(native);
  // The last of an expose's rectangles: one whole redraw for all of them.
  if (event->type == Expose && event->xexpose.count == 0) gtk_widget_queue_draw(GTK_WIDGET(window));
  // GDK still handles the expose itself.
  return GDK_FILTER_CONTINUE;
}

void on_realize(GtkWidget* window, gpointer) {
  GdkWindow* native = gtk_widget_get_window(window);
  if (GDK_IS_X11_WINDOW(native)) gdk_window_add_filter(native, on_event, window);
}

void on_unrealize(GtkWidget* window, gpointer) {
  // The function and data must be those given in on_realize, or the filter is not found and stays.
  if (GdkWindow* native = gtk_widget_get_window(window)) gdk_window_remove_filter(native, on_event, window);
}
}  // namespace

void repaint_whole_after_expose(GtkWidget* window) {
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), nullptr);
}

}  // namespace kavel::desktop
