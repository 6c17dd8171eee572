/*
 * Runs searches against a live surface, with its search thread, and checks the outcome in the
 * drawn cell colours and in the actions the host receives. Results arrive from other threads, so
 * checks on them poll through eventually instead of reading once. The last test covers shutdown,
 * where the thread that joins the search is also the one that would drain the application mailbox.
 */
#include <gtest/gtest.h>

#include "surface/mailbox.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"

namespace halvane {
namespace {

using testing::PtySurface;
using testing::rgb;

// The configured highlight colours.
constexpr uint32_t kMatch = rgb(0xff, 0xe0, 0x82);
constexpr uint32_t kSelected = rgb(0xf2, 0xa5, 0x7e);

// The -100 stands for "no such action yet". It differs from -1, which the host gets when there is
// no total or selection, so waiting for -1 cannot succeed before a message came.
int64_t last(PtySurface& s, halvane_action_e kind) {
  const auto all = s.actions_of(kind);
  return all.empty() ? -100 : all.back().value;
}

TEST(SurfaceSearchTest, FindsHighlightsAndStepsThroughMatches) {
  // Puts the matches at column 4 of row 0 and column 0 of row 1, the cells sampled below; row 2
  // has no match.
  PtySurface s("printf 'one needle\\nneedle two\\nnothing\\n'; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("nothing"));
  Surface& core = s.core();

  auto started = core.search.needle("needle");
  ASSERT_TRUE(started && *started);
  ASSERT_TRUE(s.eventually([&] { return last(s, HALVANE_ACTION_SEARCH_TOTAL) == 2; }));
  // Both matches are drawn highlighted; other text is not.
  ASSERT_TRUE(s.eventually([&] { return s.cell_color(4, 0) == kMatch && s.cell_color(0, 1) == kMatch; }))
      << std::hex << s.cell_color(4, 0) << " " << s.cell_color(0, 1);
  EXPECT_NE(s.cell_color(0, 2), kMatch);
  EXPECT_NE(s.cell_color(0, 2), kSelected);

  // Stepping selects one match after the other.
  ASSERT_TRUE(core.search.navigate(0));
  ASSERT_TRUE(s.eventually([&] { return last(s, HALVANE_ACTION_SEARCH_SELECTED) >= 0; }));
  const int64_t first = last(s, HALVANE_ACTION_SEARCH_SELECTED);
  // Comparing the two tests with != demands that exactly one match has the selected colour.
  ASSERT_TRUE(s.eventually([&] { return (s.cell_color(4, 0) == kSelected) != (s.cell_color(0, 1) == kSelected); }));
  // The test does not assume which match is selected first; it notes it here and expects the other
  // one after the next step.
  const bool top_first = s.cell_color(4, 0) == kSelected;
  ASSERT_TRUE(core.search.navigate(0));
  ASSERT_TRUE(s.eventually([&] {
    const int64_t now = last(s, HALVANE_ACTION_SEARCH_SELECTED);
    return now >= 0 && now != first;
  }));
  // If the top match came first, row 0 must have lost the selected colour and row 1 gained it;
  // otherwise the reverse.
  ASSERT_TRUE(s.eventually([&] {
    return (s.cell_color(4, 0) == kSelected) == !top_first && (s.cell_color(0, 1) == kSelected) == top_first;
  }));

  // Ending clears the highlights and tells the host none.
  EXPECT_TRUE(core.search.stop());
  ASSERT_TRUE(s.eventually([&] {
    return last(s, HALVANE_ACTION_SEARCH_TOTAL) == -1 && last(s, HALVANE_ACTION_SEARCH_SELECTED) == -1;
  }));
  ASSERT_TRUE(s.eventually([&] { return s.cell_color(4, 0) != kMatch && s.cell_color(4, 0) != kSelected; }));
  // The run is already gone, so a second stop reports that it did nothing.
  EXPECT_FALSE(core.search.stop());
  auto stepped = core.search.navigate(0);
  ASSERT_TRUE(stepped);
  EXPECT_FALSE(*stepped) << "no search runs";
}

TEST(SurfaceSearchTest, EmptyNeedleStopsAndANewNeedleSteers) {
  PtySurface s("printf 'abc abc xyz\\n'; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("xyz"));
  Surface& core = s.core();
  auto none = core.search.needle("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "nothing to stop";
  ASSERT_TRUE(core.search.needle("abc"));
  ASSERT_TRUE(s.eventually([&] { return last(s, HALVANE_ACTION_SEARCH_TOTAL) == 2; }));
  // A search is running, so this changes the needle of the same run instead of starting another;
  // the total falls from 2 to 1.
  ASSERT_TRUE(core.search.needle("xyz"));
  ASSERT_TRUE(s.eventually([&] { return last(s, HALVANE_ACTION_SEARCH_TOTAL) == 1; }));
  auto stopped = core.search.needle("");
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_FALSE(core.search.running());
}

// The main thread joins the search thread while nobody drains its mailbox:
// the ending search must not wait for room there.
TEST(SurfaceSearchTest, StoppingWithAFullApplicationMailboxDoesNotHang) {
  PtySurface s("printf 'abc abc\\n'; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("abc abc"));
  Surface& core = s.core();
  ASSERT_TRUE(core.search.needle("abc"));
  ASSERT_TRUE(s.eventually([&] { return last(s, HALVANE_ACTION_SEARCH_TOTAL) == 2; }));
  const apprt::surface::Mailbox mailbox(*core.rt_app, core.id);
  // Fills the mailbox until a push that will not wait returns 0, meaning no room was left.
  while (mailbox.push(apprt::surface::RingBell{}, datastruct::PushTimeout::instant()) != 0) {
  }
  // Stopping sets the run's stopping flag before the join, so the closing total and selection
  // messages give up at once on the full mailbox. If they waited, this call would hang instead of
  // failing an expectation.
  EXPECT_TRUE(core.search.stop());
  halvane_app_tick(s.app);
}

}  // namespace
}  // namespace halvane
