// What the page is asked before a view goes over its picture, on the tests'
// Xvfb (120 dpi: WebKit zooms its pages by 1.25): the web view's size in the
// page's CSS pixels, the widget's pixels divided by the zoom, asked again at
// the new size when the web view's size changes.
#include "host/page_frame.h"
#include "host/testing/gtk_xvfb.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "test_wait.h"

// Pango's font lookups for the web view, on a thread of its own, keep
// fontconfig patterns LeakSanitizer cannot see from a root at exit; they are
// the library's caches, not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kavel::host {
namespace {

struct Questions : EventSink {
  std::vector<nlohmann::ordered_json> asked;
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    if (event == kPageFrameWantedEvent) asked.push_back(payload);
  }
  void emit_to(const std::string&, const std::string&, const nlohmann::ordered_json&) override {}
  void emit_output(OutputBatch) override {}
};

TEST(PageFrame, ThePageIsAskedAboutItsSizeInCssPixels) {
  ASSERT_TRUE(testing::gtk_on_test_xvfb()) << "Xvfb or GTK did not start";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 250, 125);
  GtkWidget* overlay = gtk_overlay_new();
  WebKitWebContext* context = webkit_web_context_new();
  GtkWidget* page = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(overlay), page);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(window);
  ASSERT_TRUE(testing::loop_until([&] { return gtk_widget_get_allocated_width(page) == 250; }))
      << "the window never showed";

  Questions questions;
  set_page_frame_events(&questions);
  auto ended = std::make_shared<bool>(false);
  after_next_page_frame(overlay, 1, [ended] { *ended = true; });
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0]["scale"], 1);
  EXPECT_DOUBLE_EQ(questions.asked[0]["width"].get<double>(), 200.0);  // 250 / 1.25
  EXPECT_DOUBLE_EQ(questions.asked[0]["height"].get<double>(), 100.0);

  // A new size before the answer: asked again, about the new one.
  // The question goes out in the size-allocate of the new size.
  gtk_window_resize(GTK_WINDOW(window), 300, 150);
  ASSERT_TRUE(testing::loop_until([&] {
    return gtk_widget_get_allocated_width(page) == 300 && gtk_widget_get_allocated_height(page) == 150;
  })) << "the window kept its size";
  ASSERT_GE(questions.asked.size(), 2u) << "not asked again after the resize";
  EXPECT_DOUBLE_EQ(questions.asked.back()["width"].get<double>(), 240.0);
  EXPECT_DOUBLE_EQ(questions.asked.back()["height"].get<double>(), 120.0);
  EXPECT_FALSE(*ended);

  set_page_frame_events(nullptr);
  gtk_widget_destroy(window);
  g_object_unref(context);
}

}  // namespace
}  // namespace kavel::host
