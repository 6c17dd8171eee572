#pragma once
// When a widget has drawn again: GTK draws no part of a window that a child
// window covers, so a web view's frame that changed only what a terminal view
// covers is put on screen only by a later draw of the web view. A view that
// goes to show that frame goes once the web view has drawn. Main loop only.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace kavel::host {

class AfterNextDraw {
 public:
  // Has `widget` draw and runs `done` once it has, in its frame clock's
  // after-paint; at once when the widget leaves the screen meanwhile (its
  // window is closed), and after some seconds without a draw (a window that
  // hangs) anyway. Null for a widget that cannot draw now (not on screen):
  // nothing runs then.
  static std::unique_ptr<AfterNextDraw> start(GtkWidget* widget, std::function<void()> done);
  // `done` does not run after this; it may destroy the wait itself.
  ~AfterNextDraw();
  AfterNextDraw(const AfterNextDraw&) = delete;
  AfterNextDraw& operator=(const AfterNextDraw&) = delete;

 private:
  AfterNextDraw(GtkWidget* widget, GdkFrameClock* clock, std::function<void()> done);
  void disconnect();
  void finish();
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static void on_after_paint(GdkFrameClock*, gpointer self);
  static gboolean on_limit(gpointer self);

  GtkWidget* widget_;     // one reference held
  GdkFrameClock* clock_;  // one reference held
  std::function<void()> done_;
  gulong draw_handler_ = 0, unmap_handler_ = 0, paint_handler_ = 0;
  guint limit_ = 0;
  bool drawn_ = false;
};

}  // namespace kavel::host
