#include "host/page_frame.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "common/main_loop.h"

namespace kavel::host {

namespace {
// `scale` is the function's argument.
constexpr const char* kFramesAtScale =
    "const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));"
    "for (let i = 0; i < 600 && window.devicePixelRatio !== scale; ++i) await frame();"
    "await frame(); await frame(); return true;";

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // An error too lets the view go up: waiting on would keep it off for good.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  (*done)();
}
}  // namespace

void after_next_page_frame(GtkWidget* overlay, int scale, std::function<void()> done) {
  GtkWidget* page = overlay != nullptr && GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
  if (page == nullptr || !WEBKIT_IS_WEB_VIEW(page)) {
    post_to_main_loop(std::move(done), Post::later);
    return;
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "scale", "i", scale);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(page), kFramesAtScale, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, answered,
                                                 new std::function<void()>(std::move(done)));
}

}  // namespace kavel::host
