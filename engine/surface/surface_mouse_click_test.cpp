/*
 * Drives ClickSeries through presses and releases on a small terminal, with hand-picked times and
 * positions in place of a clock and a pointer, and then checks the selections made from printed
 * text. Pin column and pixel position are passed separately, so a test can vary one without the
 * other. Series that are still active are reset while their terminal is alive, because reset()
 * reaches into its screens to untrack the pin.
 */
#include "surface/surface_mouse_click.h"

#include <gtest/gtest.h>

#include "config/font_values.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::surface {
namespace {

using terminal::testing::pin_at;
using terminal::testing::TestTerminal;

constexpr uint64_t kInterval = 500'000'000;
constexpr uint32_t kCellWidth = 10;

// The pin is always in row 0 and is not derived from x and y; press() measures distance by the
// pixels alone.
ClickPress press_at(const terminal::Screen& s, uint16_t col, double x, double y, int64_t now, bool super = false) {
  return {pin_at(s, col, 0), x, y, now, kInterval, kCellWidth, super};
}

// Each row: the second press's time and position after a first press at
// (15, 5), time 1000; whether it counts as a double click.
TEST(ClickSeriesTest, RepeatNeedsTimeAndDistanceInclusive) {
  // `dt` is added to the first press's time of 1000. The 21, 13 row is 6 and 8 pixels off, and
  // sqrt(36 + 64) is exactly the cell width of 10; 25.25 is 10.25 pixels off and fails.
  struct Case {
    const char* name;
    int64_t dt;
    double x, y;
    bool repeat;
  } cases[] = {
      {"same place, at once", 0, 15, 5, true},
      {"exactly one interval later", int64_t{kInterval}, 15, 5, true},
      {"one nanosecond later still", int64_t{kInterval} + 1, 15, 5, false},
      {"exactly one cell width away", 0, 21, 13, true},
      {"a fraction of a pixel more", 0, 25.25, 5, false},
  };
  for (const Case& c : cases) {
    TestTerminal t(20, 3);
    ClickSeries series;
    auto& screens = t->screens;
    ASSERT_TRUE(series.press(screens, press_at(t.screen(), 1, 15, 5, 1000)));
    // Pressing in column 2 instead of 1 lets the anchor's column show which press owns the series.
    ASSERT_TRUE(series.press(screens, press_at(t.screen(), 2, c.x, c.y, 1000 + c.dt)));
    EXPECT_EQ(series.count(), c.repeat ? 2 : 1) << c.name;
    EXPECT_EQ(series.granularity(), c.repeat ? ClickGranularity::word : ClickGranularity::cell) << c.name;
    EXPECT_EQ(series.gesture.anchor->x, c.repeat ? 1 : 2) << c.name << ": a new series starts at its own cell";
    // Holds in both outcomes: a repeat keeps the first pin tracked, and a new series tracks its
    // own after dropping the old one.
    EXPECT_EQ(t.screen().page_list.tracked_pins.count(series.gesture.anchor), 1u);
    series.reset(screens);
  }
}

TEST(ClickSeriesTest, FourthClickRepeatsTripleAndSuperSelectsOutput) {
  TestTerminal t(20, 3);
  ClickSeries series;
  // The clicks are 1 ns apart, so the count runs 1, 2, 3, 3.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 1, 15, 5, 1000 + i)));
  EXPECT_EQ(series.count(), 3);
  EXPECT_EQ(series.granularity(), ClickGranularity::line);

  // A second series on the same terminal has its own count and anchor, so the first one, still
  // active, does not affect it.
  ClickSeries output;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(output.press(t->screens, press_at(t.screen(), 1, 15, 5, 10 + i, true)));
  EXPECT_EQ(output.granularity(), ClickGranularity::output);
  series.reset(t->screens);
  output.reset(t->screens);
}

TEST(ClickSeriesTest, UnknownTimeOrAnotherScreenStartsOver) {
  TestTerminal t(20, 3);
  ClickSeries series;
  ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 1, 15, 5, 1000)));
  ClickPress unknown = press_at(t.screen(), 1, 15, 5, 1000);
  unknown.now_ns.reset();
  // The press without a time also stores none, so the next one at 2000 has nothing to compare with
  // and starts over too.
  ASSERT_TRUE(series.press(t->screens, unknown));
  EXPECT_EQ(series.count(), 1) << "without a clock every press is a single click";

  ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 1, 15, 5, 2000)));
  ASSERT_TRUE(t->switch_screen(terminal::ScreenKey::alternate));
  EXPECT_FALSE(series.on_active_screen(t->screens));
  // Only the screen differs here: the place is the same and the time is 1 ns later. The old pin is
  // untracked from the primary screen, which still exists while hidden.
  ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 1, 15, 5, 2001)));
  EXPECT_EQ(series.count(), 1);
  EXPECT_EQ(series.gesture.screen_key, terminal::ScreenKey::alternate);
  series.reset(t->screens);
  EXPECT_TRUE(t.screen().page_list.tracked_pins.count(series.gesture.anchor) == 0);
}

TEST(ClickSeriesTest, ReleaseOffThePressedCellIsADrag) {
  TestTerminal t(20, 3);
  ClickSeries series;
  ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 3, 35, 5, 1000)));
  // Set by hand so that the release has an edge to clear.
  series.gesture.edge = terminal::SelectionGesture::Edge::top;
  series.release(t->screens, pin_at(t.screen(), 3, 0));
  EXPECT_FALSE(series.gesture.dragged);
  EXPECT_EQ(series.gesture.edge, terminal::SelectionGesture::Edge::none);
  // A release does not end the series, so a second one can be tried against the same anchor in
  // column 3.
  series.release(t->screens, pin_at(t.screen(), 4, 0));
  EXPECT_TRUE(series.gesture.dragged);

  ASSERT_TRUE(series.press(t->screens, press_at(t.screen(), 3, 35, 5, 1001)));
  EXPECT_FALSE(series.gesture.dragged) << "each press of the series clears it";
  series.release(t->screens, std::nullopt);
  EXPECT_TRUE(series.gesture.dragged);
  series.reset(t->screens);
}

TEST(ClickSelectionTest, WordLineAndNothingForOneClick) {
  TestTerminal t(30, 3);
  ASSERT_TRUE(t->print_string("  echo hello-world  "));
  const auto& s = t.screen();
  const auto text = [&](const std::optional<terminal::Selection>& sel) {
    EXPECT_TRUE(sel.has_value());
    if (!sel) return std::string();
    // Trimming is off, so missing blanks in the result come from the selection itself.
    return *s.selection_string({.selection = *sel, .trim = false, .map = nullptr});
  };
  const auto chars = config::SelectionWordChars::defaults().codepoints;
  EXPECT_FALSE(click_selection(s, pin_at(s, 3, 0), ClickGranularity::cell, chars));
  // Column 9 is inside "hello", which starts at column 7 after two blanks, "echo" and a space. The
  // default word characters do not split at the hyphen.
  EXPECT_EQ(text(click_selection(s, pin_at(s, 9, 0), ClickGranularity::word, chars)), "hello-world");
  EXPECT_EQ(text(click_selection(s, pin_at(s, 9, 0), ClickGranularity::line, chars)), "echo hello-world");
}

}  // namespace
}  // namespace halvane::surface
