#pragma once
// The display's resolution as GTK has it (XSETTINGS' Xft/DPI, else the
// Xft.dpi resource or the screen's size), which font sizes in points are
// counted at, and a watch that follows its changes.

#include <gtk/gtk.h>

#include <functional>

namespace kavel::host {

// Dots per inch at scale 1 for the widget's screen; 0 when GTK does not know.
double display_dpi(GtkWidget* widget);

// Calls `changed` with the new DPI whenever GTK's changes, until it goes.
class DisplayDpiWatch {
 public:
  DisplayDpiWatch(GtkWidget* widget, std::function<void(double)> changed);
  ~DisplayDpiWatch();
  DisplayDpiWatch(const DisplayDpiWatch&) = delete;
  DisplayDpiWatch& operator=(const DisplayDpiWatch&) = delete;

 private:
  static void on_notify(GObject* settings, GParamSpec*, gpointer self);
  GtkSettings* settings_;  // one reference held
  std::function<void(double)> changed_;
};

}  // namespace kavel::host
