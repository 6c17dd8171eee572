#include "host/page_frame.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/main_loop.h"
#include "host/display_dpi.h"

namespace kavel::host {

namespace {
// Far beyond any frame a working page takes, even a loaded machine's: only a
// page that hangs (or draws no frames at all) reaches it.
constexpr guint kAnswerLimitSeconds = 10;

// `done`, run once: by the web view's first draw that paints after the page's
// answer, or by the limit, whichever comes first.
struct Wait {
  GtkWidget* overlay = nullptr;
  GtkWidget* page = nullptr;  // held while the wait lasts
  std::function<void()> done;
  int64_t id = 0;                          // the last question's
  guint limit = 0;                         // the limit's source while it is pending
  gulong resized = 0;                      // the page's size-allocate handler
  gulong before_draw = 0, after_draw = 0;  // the page's draw handlers, around its own
  int scale = 1;
  double width = 0, height = 0;  // the page's size the last question asked for
  bool answered = false;         // the page drew its frames for the last question
  // The window's pixels where the web view is about to draw, before it does;
  // none where the window is drawn other than into an image.
  std::vector<std::pair<GdkPoint, uint32_t>> under;
  bool unseen = false;  // the window's image cannot be read: every draw counts
};

EventSink* events = nullptr;
int64_t last_id = 0;
// The waits by their last question's id.
std::map<int64_t, std::unique_ptr<Wait>>& waits() {
  static auto* all = new std::map<int64_t, std::unique_ptr<Wait>>();
  return *all;
}

std::unique_ptr<Wait> take(int64_t id) {
  auto found = waits().find(id);
  if (found == waits().end()) return nullptr;
  std::unique_ptr<Wait> wait = std::move(found->second);
  waits().erase(found);
  return wait;
}

void finish(int64_t id) {
  std::unique_ptr<Wait> wait = take(id);
  if (!wait) return;
  if (wait->limit != 0) g_source_remove(wait->limit);
  g_signal_handler_disconnect(wait->page, wait->resized);
  g_signal_handler_disconnect(wait->page, wait->before_draw);
  g_signal_handler_disconnect(wait->page, wait->after_draw);
  g_object_unref(wait->page);
  wait->done();
}

// The web view's size in the page's CSS pixels.
std::pair<double, double> css_size(GtkWidget* page) {
  const double zoom = page_zoom(page);
  return {gtk_widget_get_allocated_width(page) / zoom, gtk_widget_get_allocated_height(page) / zoom};
}

gboolean limit_reached(gpointer data) {
  const int64_t id = *static_cast<int64_t*>(data);
  if (auto found = waits().find(id); found != waits().end()) found->second->limit = 0;  // it ends as this returns
  finish(id);
  return G_SOURCE_REMOVE;
}

// Asks the page about `wait` under a new id, with the size it has now; the
// limit starts again with it.
void ask(std::unique_ptr<Wait> wait) {
  wait->id = ++last_id;
  wait->answered = false;
  std::tie(wait->width, wait->height) = css_size(wait->page);
  if (wait->limit != 0) g_source_remove(wait->limit);
  wait->limit =
      g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kAnswerLimitSeconds, limit_reached, new int64_t(wait->id),
                                 [](gpointer data) { delete static_cast<int64_t*>(data); });
  const nlohmann::ordered_json question{
      {"id", wait->id}, {"scale", wait->scale}, {"width", wait->width}, {"height", wait->height}};
  waits()[wait->id] = std::move(wait);
  events->emit(kPageFrameWantedEvent, question);
}

// Whether the web view's size is no longer the one the last question asked for.
bool resized(const Wait& wait) { return css_size(wait.page) != std::pair(wait.width, wait.height); }

// A question about a size the web view no longer has would be answered
// only once the page gave up on it: it is asked again at once, and the
// page's answer to the old one counts for nothing.
void on_resized(GtkWidget*, GdkRectangle*, gpointer data) {
  const Wait& wait = *static_cast<Wait*>(data);
  if (resized(wait)) ask(take(wait.id));
}

// Once the page has drawn its frames, the web view may still have no picture
// to show of them. After a new size, and a new scale most of all, it drops
// the picture of the old one and paints nothing until its process hands over
// the first of the new: the window's own background shows there, on a loaded
// machine for seconds after the page's answer. So the wait ends only at a
// draw of the web view that paints: a pixel near one of its corners, or at
// its centre, read from the window's image before the web view draws and
// after, has changed. (A terminal view's window may cover any one of them,
// and GTK leaves what it covers out of the draw.)
std::vector<GdkPoint> probe_points(GtkWidget* page) {
  const int w = gtk_widget_get_allocated_width(page), h = gtk_widget_get_allocated_height(page);
  return {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}, {w / 2, h / 2}};
}

// The window's pixel at `point` of the page, where this draw paints it; the
// window is an image of 32-bit pixels.
std::optional<uint32_t> pixel_at(cairo_t* cr, GdkPoint point) {
  double x = point.x + 0.5, y = point.y + 0.5;
  if (!cairo_in_clip(cr, x, y)) return std::nullopt;
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_user_to_device(cr, &x, &y);
  double sx = 1, sy = 1, ox = 0, oy = 0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  const int px = int(x * sx + ox), py = int(y * sy + oy);
  if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(target) || py >= cairo_image_surface_get_height(target))
    return std::nullopt;
  cairo_surface_flush(target);
  const unsigned char* row =
      cairo_image_surface_get_data(target) + size_t(py) * size_t(cairo_image_surface_get_stride(target));
  return reinterpret_cast<const uint32_t*>(row)[px];
}

gboolean before_page_draw(GtkWidget* page, cairo_t* cr, gpointer data) {
  Wait& wait = *static_cast<Wait*>(data);
  wait.under.clear();
  // Only the draws after the page's answer are looked at.
  if (!wait.answered) return FALSE;
  cairo_surface_t* target = cairo_get_target(cr);
  const cairo_format_t format = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE
                                    ? cairo_image_surface_get_format(target)
                                    : CAIRO_FORMAT_INVALID;
  wait.unseen = (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) ||
                cairo_image_surface_get_data(target) == nullptr;
  if (wait.unseen) return FALSE;
  for (const GdkPoint& point : probe_points(page))
    if (const auto pixel = pixel_at(cr, point)) wait.under.emplace_back(point, *pixel);
  return FALSE;
}

gboolean after_page_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  Wait& wait = *static_cast<Wait*>(data);
  if (!wait.answered) return FALSE;
  // A window drawn some other way cannot be looked at: its draws count.
  bool painted = wait.unseen;
  for (const auto& [point, before] : wait.under) {
    const auto after = pixel_at(cr, point);
    painted = painted || (after && *after != before);
  }
  // Ended in this draw of the window: a view shown now goes up with the
  // picture it goes over, its own draw later in the same.
  if (painted) finish(wait.id);
  return FALSE;
}
}  // namespace

void set_page_frame_events(EventSink* sink) { events = sink; }

void after_next_page_frame(GtkWidget* overlay, int scale, std::function<void()> done) {
  GtkWidget* page = overlay != nullptr && GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
  if (page == nullptr || !WEBKIT_IS_WEB_VIEW(page) || events == nullptr) {
    post_to_main_loop(std::move(done), Post::later);
    return;
  }
  auto wait = std::make_unique<Wait>();
  wait->overlay = overlay;
  wait->page = GTK_WIDGET(g_object_ref(page));
  wait->done = std::move(done);
  wait->scale = scale;
  wait->resized = g_signal_connect(page, "size-allocate", G_CALLBACK(on_resized), wait.get());
  wait->before_draw = g_signal_connect(page, "draw", G_CALLBACK(before_page_draw), wait.get());
  wait->after_draw = g_signal_connect_after(page, "draw", G_CALLBACK(after_page_draw), wait.get());
  ask(std::move(wait));
}

void page_frame_drawn(GtkWidget* overlay, int64_t id) {
  auto found = waits().find(id);
  if (found == waits().end() || found->second->overlay != overlay) return;
  // A new size came meanwhile (a new scale often brings one later): the
  // frames were of the old one.
  Wait& wait = *found->second;
  if (resized(wait)) {
    ask(take(id));
    return;
  }
  // Then the web view's next draw that paints ends it, in a draw of the
  // whole overlay: the views over the page are drawn in it too.
  wait.answered = true;
  gtk_widget_queue_draw(wait.overlay);
}

}  // namespace kavel::host
