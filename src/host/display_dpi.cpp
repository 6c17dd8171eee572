#include "host/display_dpi.h"

namespace kavel::host {

namespace {
double dpi_of(GtkSettings* settings) {
  gint dpi = 0;  // 1024ths of a dot per inch, -1 for the default
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / 1024.0 : 0;
}
}  // namespace

double display_dpi(GtkWidget* widget) { return dpi_of(gtk_settings_get_for_screen(gtk_widget_get_screen(widget))); }

DisplayDpiWatch::DisplayDpiWatch(GtkWidget* widget, std::function<void(double)> changed)
    : settings_(gtk_settings_get_for_screen(gtk_widget_get_screen(widget))), changed_(std::move(changed)) {
  g_object_ref(settings_);
  g_signal_connect(settings_, "notify::gtk-xft-dpi", G_CALLBACK(on_notify), this);
}

DisplayDpiWatch::~DisplayDpiWatch() {
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
}

void DisplayDpiWatch::on_notify(GObject* settings, GParamSpec*, gpointer self) {
  static_cast<DisplayDpiWatch*>(self)->changed_(dpi_of(GTK_SETTINGS(settings)));
}

}  // namespace kavel::host
