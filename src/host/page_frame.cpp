#include "host/page_frame.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/main_loop.h"
#include "host/display_dpi.h"

namespace kavel::host {

namespace {
// Far beyond any frame a working page takes, even a loaded machine's: only a
// page that hangs (or draws no frames at all) reaches it.
constexpr guint kAnswerLimitSeconds = 10;

// `done`, run once: by the page's answer or by the limit, whichever comes first.
struct Wait {
  GtkWidget* overlay = nullptr;
  GtkWidget* page = nullptr;  // held while the wait lasts
  std::function<void()> done;
  int64_t id = 0;      // the last question's
  guint limit = 0;     // the limit's source while it is pending
  gulong resized = 0;  // the page's size-allocate handler
  int scale = 1;
  double width = 0, height = 0;  // the page's size the last question asked for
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
  ask(std::move(wait));
}

void page_frame_drawn(GtkWidget* overlay, int64_t id) {
  auto found = waits().find(id);
  if (found == waits().end() || found->second->overlay != overlay) return;
  // A new size came meanwhile (a new scale often brings one later): the
  // frames were of the old one.
  if (resized(*found->second)) ask(take(id));
  else finish(id);
}

}  // namespace kavel::host
