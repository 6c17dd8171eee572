#pragma once
// The screen's resolution as GDK has it (XSETTINGS' Xft/DPI or the Xft.dpi
// resource, times GDK_DPI_SCALE), which font sizes in points are counted at
// and which WebKit zooms its pages by, and a watch that follows its changes.

#include <gtk/gtk.h>

#include <functional>

namespace kavel::host {

// Dots per inch at scale 1 for the widget's screen; 0 when GDK does not know.
double display_dpi(GtkWidget* widget);

// Widget pixels per CSS pixel of a web page on the widget's screen: WebKit
// zooms its pages by the screen's resolution over 96 dpi.
double page_zoom(GtkWidget* widget);

// Calls `changed` with the new DPI whenever GDK's changes, until it goes.
class DisplayDpiWatch {
 public:
  DisplayDpiWatch(GtkWidget* widget, std::function<void(double)> changed);
  ~DisplayDpiWatch();
  DisplayDpiWatch(const DisplayDpiWatch&) = delete;
  DisplayDpiWatch& operator=(const DisplayDpiWatch&) = delete;

 private:
  static void on_notify(GObject* screen, GParamSpec*, gpointer self);
  GdkScreen* screen_;  // one reference held
  std::function<void(double)> changed_;
};

}  // namespace kavel::host
