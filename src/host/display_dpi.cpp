/*
 * Reads a screen's resolution from GDK, with unknown becoming 0 as a DPI and 1 as a zoom; the
 * watch reports changes through the same conversion.
 */
#include "host/display_dpi.h"

namespace kavel::host {

namespace {
constexpr double kCssDpi = 96;

double dpi_of(GdkScreen* screen) {
  const double dpi = gdk_screen_get_resolution(screen);  // -1 when unknown
  return dpi > 0 ? dpi : 0;
}
}  // namespace

double display_dpi(GtkWidget* widget) { return dpi_of(gtk_widget_get_screen(widget)); }

double page_zoom(GtkWidget* widget) {
  const double dpi = display_dpi(widget);
  return dpi > 0 ? dpi / kCssDpi : 1;
}

DisplayDpiWatch::DisplayDpiWatch(GtkWidget* widget, std::function<void(double)> changed)
    : screen_(gtk_widget_get_screen(widget)), changed_(std::move(changed)) {
  // The reference keeps the screen alive until the destructor has disconnected from it.
  g_object_ref(screen_);
  g_signal_connect(screen_, "notify::resolution", G_CALLBACK(on_notify), this);
}

DisplayDpiWatch::~DisplayDpiWatch() {
  // The handler holds a bare pointer to this object, and the screen may outlive it.
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_object_unref(screen_);
}

void DisplayDpiWatch::on_notify(GObject* screen, GParamSpec*, gpointer self) {
  static_cast<DisplayDpiWatch*>(self)->changed_(dpi_of(GDK_SCREEN(screen)));
}

}  // namespace kavel::host
