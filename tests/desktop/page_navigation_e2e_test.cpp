// The web view's own navigation policy, in a real WebKitGTK view under an
// Xvfb of the test's own, on a page served from a loopback origin as the
// bridge serves the app's: what scripts and forms ask for, which the
// Markdown of the app's page cannot hold, clicked by a user.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "framework/desktop/page_navigation.h"
#include "framework/desktop/web_context.h"

// What the system's font and script libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libjavascriptcoregtk\n"; }

namespace desktop_test {
namespace {

// One block per row, 40 pixels high, each a thing to click.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><style>
  body { margin: 0 }
  .row { position: absolute; left: 0; width: 400px; height: 40px; display: block; border: 0; padding: 0 }
</style></head><body>
<a class="row" style="top:0" href="//example.invalid/protocol-relative"></a>
<a class="row" style="top:40px" href="HTTP://example.invalid/upper"></a>
<a class="row" style="top:80px" href="Http://example.invalid/mixed"></a>
<a class="row" style="top:120px" href="javascript:location.assign('/elsewhere')"></a>
<a class="row" style="top:160px" href="data:text/html,gone"></a>
<form method="get" action="http://example.invalid/form"><input type="hidden" name="token" value="page-data">
  <button class="row" style="top:200px" type="submit"></button></form>
<button class="row" style="top:240px" onclick="window.open('https://example.invalid/window-open')"></button>
<a class="row" style="top:280px" href="https://example.invalid/blank" target="_blank"></a>
<a class="row" style="top:320px" href="/elsewhere"></a>
<a class="row" style="top:360px" href="ftp://example.invalid/file"></a>
<a class="row" style="top:400px" href="#/a-route"></a>
<a class="row" style="top:440px" href="https://example.invalid/last"></a>
<script>
  addEventListener("load", () => {
    // Asked for by no user: refused, and never opened.
    window.open("https://example.invalid/unasked");
    location.assign("http://example.invalid/unasked-here");
    document.title = "ready";
  });
</script>
</body></html>)html";

constexpr int kRows = 12;

// Runs the default main context until `condition` holds or a hang ends it.
bool spin_until(const std::function<bool()>& condition) {
  return test_wait::until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return condition();
  });
}

void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer requested) {
  static_cast<std::vector<std::string>*>(requested)->push_back(path);
  if (std::string(path) != "/index.html") {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, kPage, strlen(kPage));
}

TEST(PageNavigation, AViewRefusesEveryOtherPageAndHandsOnlyClickedWebAddressesOn) {
  XDisplay display;
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);  // root in a container
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  std::vector<std::string> requested;
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve, &requested, nullptr);
  ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
  GSList* uris = soup_server_get_uris(server);
  const std::string page = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) +
                           "/index.html?token=secret";
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  WebKitWebContext* context = kavel::desktop::new_private_web_context();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 40 * kRows);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  std::vector<std::string> opened;
  kavel::desktop::keep_on_own_page(WEBKIT_WEB_VIEW(view), page, [&](const std::string& url) { opened.push_back(url); });
  // Every address the view shows, however briefly.
  std::set<std::string> shown;
  g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer seen) {
                     static_cast<std::set<std::string>*>(seen)->insert(webkit_web_view_get_uri(v));
                   }), &shown);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(window);

  ASSERT_TRUE(spin_until([&] {
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    return title != nullptr && std::string(title) == "ready";
  })) << "the page never loaded";
  GdkWindow* gdk_window = gtk_widget_get_window(view);
  const auto [left, top] = display.position_of(gdk_x11_window_get_xid(gdk_window));
  for (int row = 0; row < kRows; ++row) {
    const std::string at = std::to_string(left + 200) + " " + std::to_string(top + row * 40 + 20);
    ASSERT_EQ(display.xdotool("mousemove " + at + " click 1"), 0) << row;
    // Each click is handled before the next: the row after the last one
    // ends the wait for all of them.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  ASSERT_TRUE(spin_until([&] { return !opened.empty() && opened.back() == "https://example.invalid/last"; }))
      << "the last link never opened";

  EXPECT_EQ(opened, (std::vector<std::string>{"http://example.invalid/protocol-relative",
                                              "http://example.invalid/upper", "http://example.invalid/mixed",
                                              "https://example.invalid/window-open", "https://example.invalid/blank",
                                              "https://example.invalid/last"}));
  EXPECT_EQ(requested, std::vector<std::string>{"/index.html"}) << "a refused path reached the server";
  for (const std::string& uri : shown) EXPECT_EQ(uri.rfind(page, 0), 0u) << "the view showed " << uri;
  EXPECT_EQ(std::string(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view))), page + "#/a-route");

  gtk_widget_destroy(window);
  g_object_unref(context);
  g_object_unref(server);
}

}  // namespace
}  // namespace desktop_test
