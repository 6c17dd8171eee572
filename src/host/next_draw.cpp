#include "host/next_draw.h"

#include <utility>

namespace kavel::host {

namespace {
// Far beyond a draw of a loaded machine: only a window that hangs reaches it.
constexpr guint kDrawLimitSeconds = 10;
}  // namespace

std::unique_ptr<AfterNextDraw> AfterNextDraw::start(GtkWidget* widget, std::function<void()> done) {
  GdkFrameClock* clock =
      widget != nullptr && gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (clock == nullptr) return nullptr;
  std::unique_ptr<AfterNextDraw> wait(new AfterNextDraw(widget, clock, std::move(done)));
  gtk_widget_queue_draw(widget);
  return wait;
}

AfterNextDraw::AfterNextDraw(GtkWidget* widget, GdkFrameClock* clock, std::function<void()> done)
    : widget_(GTK_WIDGET(g_object_ref(widget))), clock_(GDK_FRAME_CLOCK(g_object_ref(clock))), done_(std::move(done)) {
  draw_handler_ = g_signal_connect_after(widget_, "draw", G_CALLBACK(on_draw), this);
  unmap_handler_ = g_signal_connect(widget_, "unmap", G_CALLBACK(on_unmap), this);
  paint_handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(on_after_paint), this);
  limit_ = g_timeout_add_seconds(kDrawLimitSeconds, on_limit, this);
}

AfterNextDraw::~AfterNextDraw() {
  disconnect();
  g_object_unref(clock_);
  g_object_unref(widget_);
}

void AfterNextDraw::disconnect() {
  if (draw_handler_ != 0) g_signal_handler_disconnect(widget_, std::exchange(draw_handler_, 0));
  if (unmap_handler_ != 0) g_signal_handler_disconnect(widget_, std::exchange(unmap_handler_, 0));
  if (paint_handler_ != 0) g_signal_handler_disconnect(clock_, std::exchange(paint_handler_, 0));
  if (limit_ != 0) g_source_remove(std::exchange(limit_, 0));
}

void AfterNextDraw::finish() {
  disconnect();
  // Nothing of this is used after `done`, which may end it.
  if (auto done = std::exchange(done_, nullptr)) done();
}

gboolean AfterNextDraw::on_draw(GtkWidget*, cairo_t*, gpointer self) {
  static_cast<AfterNextDraw*>(self)->drawn_ = true;
  return FALSE;
}

void AfterNextDraw::on_unmap(GtkWidget*, gpointer self) {
  // Off the screen nothing draws it.
  static_cast<AfterNextDraw*>(self)->finish();
}

void AfterNextDraw::on_after_paint(GdkFrameClock*, gpointer self) {
  auto* wait = static_cast<AfterNextDraw*>(self);
  // A paint of the window that left the widget out is not the one.
  if (wait->drawn_) wait->finish();
}

gboolean AfterNextDraw::on_limit(gpointer self) {
  auto* wait = static_cast<AfterNextDraw*>(self);
  wait->limit_ = 0;  // the source ends as this returns
  wait->finish();
  return G_SOURCE_REMOVE;
}

}  // namespace kavel::host
