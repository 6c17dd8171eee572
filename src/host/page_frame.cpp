#include "host/page_frame.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "common/main_loop.h"

namespace kavel::host {

namespace {
// `scale` is the function's argument.
constexpr const char* kFramesAtScale =
    "const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));"
    "for (let i = 0; i < 600 && window.devicePixelRatio !== scale; ++i) await frame();"
    "await frame(); await frame(); return true;";

// Far beyond any frame a working page takes, even a loaded machine's: only a
// page that hangs (or draws no frames at all) reaches it.
constexpr guint kAnswerLimitSeconds = 10;

// `done`, run once: by the page's answer or by the limit, whichever comes first.
struct Wait {
  std::function<void()> done;
  guint limit = 0;  // the limit's source while it is pending

  void finish() {
    if (limit != 0) g_source_remove(std::exchange(limit, 0));
    if (done) std::exchange(done, nullptr)();
  }
};

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Wait>> wait(static_cast<std::shared_ptr<Wait>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // An error too lets the view go up: waiting on would keep it off for good.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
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
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "scale", "i", scale);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(page), kFramesAtScale, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, answered,
                                                 new std::shared_ptr<Wait>(wait));
}

}  // namespace kavel::host
