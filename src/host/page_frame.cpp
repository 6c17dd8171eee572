#include "host/page_frame.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <tuple>
#include <utility>

#include "common/main_loop.h"
#include "host/display_dpi.h"

namespace kavel::host {

namespace {
// `scale`, `width` and `height` (CSS pixels) are the function's arguments:
// the web view's, which the web process hears of one by one, the ratio first.
constexpr const char* kFramesAtScale =
    "const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));"
    "const laidOut = () => window.devicePixelRatio === scale &&"
    "  Math.abs(window.innerWidth - width) <= 1 && Math.abs(window.innerHeight - height) <= 1;"
    "for (let i = 0; i < 600 && !laidOut(); ++i) await frame();"
    "await frame(); await frame(); return true;";

// Far beyond any frame a working page takes, even a loaded machine's: only a
// page that hangs (or draws no frames at all) reaches it.
constexpr guint kAnswerLimitSeconds = 10;

// `done`, run once: by the page's answer or by the limit, whichever comes first.
struct Wait {
  std::function<void()> done;
  guint limit = 0;  // the limit's source while it is pending
  int scale = 1;
  double width = 0, height = 0;  // the page's size the last question asked for

  void finish() {
    if (limit != 0) g_source_remove(std::exchange(limit, 0));
    if (done) std::exchange(done, nullptr)();
  }
};

// The web view's size in the page's CSS pixels.
std::pair<double, double> css_size(GtkWidget* page) {
  const double zoom = page_zoom(page);
  return {gtk_widget_get_allocated_width(page) / zoom, gtk_widget_get_allocated_height(page) / zoom};
}

void answered(GObject* source, GAsyncResult* result, gpointer data);

void ask(WebKitWebView* page, const std::shared_ptr<Wait>& wait) {
  std::tie(wait->width, wait->height) = css_size(GTK_WIDGET(page));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "scale", "i", wait->scale);
  g_variant_dict_insert(&arguments, "width", "d", wait->width);
  g_variant_dict_insert(&arguments, "height", "d", wait->height);
  webkit_web_view_call_async_javascript_function(page, kFramesAtScale, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, answered, new std::shared_ptr<Wait>(wait));
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Wait>> wait(static_cast<std::shared_ptr<Wait>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  const bool failed = error != nullptr;
  if (error != nullptr) g_error_free(error);
  if (!(*wait)->done) return;  // the limit came first
  // A new size came meanwhile (a new scale often brings one later): the
  // frames were of the old one. An error too lets the view go up: waiting
  // on would keep it off for good.
  if (!failed && css_size(GTK_WIDGET(source)) != std::pair((*wait)->width, (*wait)->height)) {
    ask(WEBKIT_WEB_VIEW(source), *wait);
    return;
  }
  (*wait)->finish();
}

gboolean limit_reached(gpointer data) {
  Wait& wait = **static_cast<std::shared_ptr<Wait>*>(data);
  wait.limit = 0;  // the source ends as this returns
  wait.finish();
  return G_SOURCE_REMOVE;
}
}  // namespace

void after_next_page_frame(GtkWidget* overlay, int scale, std::function<void()> done) {
  GtkWidget* page = overlay != nullptr && GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
  if (page == nullptr || !WEBKIT_IS_WEB_VIEW(page)) {
    post_to_main_loop(std::move(done), Post::later);
    return;
  }
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  wait->limit = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kAnswerLimitSeconds, limit_reached, new std::shared_ptr<Wait>(wait),
      [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
  wait->scale = scale;
  ask(WEBKIT_WEB_VIEW(page), wait);
}

}  // namespace kavel::host
