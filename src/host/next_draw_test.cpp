// When a wait for a widget's next draw ends, on the tests' Xvfb:
// in the paint after the draw it asked for, never before, and never once it
// was let go.
#include "host/next_draw.h"
#include "host/testing/gtk_xvfb.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_wait.h"

namespace kavel::host {
namespace {

TEST(AfterNextDraw, EndsInThePaintAfterTheWidgetsDrawAndNeverOnceLetGo) {
  ASSERT_TRUE(testing::gtk_on_test_xvfb()) << "Xvfb or GTK did not start";

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  GtkWidget* page = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(window), page);
  // The draws, and the paints counted at the last draw: a paint that
  // draws the widget has its after-paint counted only once it is over.
  struct Counts {
    int draws = 0, paints = 0, paints_at_draw = -1;
  } n;
  int& draws = n.draws;
  int& paints = n.paints;
  g_signal_connect(page, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer counts) {
                     auto* c = static_cast<Counts*>(counts);
                     ++c->draws;
                     c->paints_at_draw = c->paints;
                     return FALSE;
                   }),
                   &n);
  gtk_widget_show_all(window);
  ASSERT_TRUE(testing::loop_until([&] { return draws > 0; })) << "the window never drew";
  g_signal_connect(gtk_widget_get_frame_clock(page), "after-paint",
                   G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<int*>(n); }), &paints);

  // Let go at once: the draw it asked for comes, and nothing ends.
  bool ended = false;
  int before = draws;
  auto wait = AfterNextDraw::start(page, [&] { ended = true; });
  ASSERT_NE(wait, nullptr);
  wait.reset();
  int painted = paints;
  ASSERT_TRUE(testing::loop_until([&] { return draws > before && paints > painted; }));
  EXPECT_FALSE(ended);

  // Kept: it ends once the widget has drawn, in the after-paint of that
  // draw's paint (not in the draw itself), and may end the wait itself.
  int drawn_at_end = -1, painted_at_end = -1, paints_at_that_draw = -1;
  before = draws;
  wait = AfterNextDraw::start(page, [&] {
    drawn_at_end = draws;
    painted_at_end = paints;
    paints_at_that_draw = n.paints_at_draw;
    wait.reset();
  });
  ASSERT_TRUE(testing::loop_until([&] { return drawn_at_end >= 0; }));
  EXPECT_GT(drawn_at_end, before) << "it ended before the widget drew";
  EXPECT_GT(painted_at_end, paints_at_that_draw) << "it ended inside the draw, before its paint was over";

  // A window closed meanwhile ends it: nothing would draw the widget.
  ended = false;
  wait = AfterNextDraw::start(page, [&] { ended = true; });
  gtk_widget_hide(window);
  EXPECT_TRUE(ended);
  // Off the screen nothing draws the widget: no wait.
  EXPECT_EQ(AfterNextDraw::start(page, [] {}), nullptr);

  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace kavel::host
