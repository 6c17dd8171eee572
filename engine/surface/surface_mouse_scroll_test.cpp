/*
 * Checks scrolling at two levels: a table drives the delta arithmetic directly, and the other
 * tests send scroll events through the C interface to a surface with a child program on a pty.
 * Each pty test first waits for text the child prints, because the modes set before it decide
 * whether rows become wheel reports, arrow keys or viewport movement. Reports and keys are read
 * back from the screen through `cat -v`, while the viewport test compares row positions.
 */
#include "surface/surface_mouse_scroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using surface::ScrollSteps;
using testing::PtySurface;

// One run of events sharing a single pair of pending values. `expected` has one entry per event,
// while `pending_x` and `pending_y` are what is left after the last. In `multiplier` the precision
// factor comes first, then the discrete one.
struct StepsCase {
  const char* name;
  config::MouseScrollMultiplier multiplier;
  bool precise;
  std::vector<std::pair<double, double>> events;  // x, y
  std::vector<ScrollSteps> expected;
  double pending_x, pending_y;
};

TEST(SurfaceMouseScrollTest, DeltasBecomeWholeRowsAndColumns) {
  // Cells are 10 pixels wide and 20 high.
  const double nan = std::nan("");
  // With rows of 20 pixels, 30 pixels give one row and leave 10, and the next 10 complete a second
  // row. Wheel deltas leave nothing pending: 0.3 of a notch is raised to a full row, while 0.4 of
  // a column rounds to none.
  const StepsCase cases[] = {
      {"half a cell waits for the next half", {1, 1}, true, {{0, 10}, {0, 10}}, {{0, 0}, {1, 0}}, 0, 0},
      {"the rest beyond whole rows carries", {1, 1}, true, {{0, 30}, {0, 10}}, {{1, 0}, {1, 0}}, 0, 0},
      {"downwards keeps the sign of the rest", {1, 1}, true, {{0, -30}}, {{-1, 0}}, 0, -10},
      {"no vertical delta leaves the rest alone", {1, 1}, true, {{0, 10}, {0, 0}}, {{0, 0}, {0, 0}}, 0, 10},
      {"a wheel fraction still scrolls one row", {1, 1}, false, {{0, 0.3}, {0, -0.3}}, {{1, 0}, {-1, 0}}, 0, 0},
      {"the discrete factor multiplies notches", {1, 3}, false, {{0, 1}, {0, -2}}, {{3, 0}, {-6, 0}}, 0, 0},
      {"the precision factor multiplies pixels", {2, 3}, true, {{0, 10}}, {{1, 0}}, 0, 0},
      {"columns from a wheel round halves away", {1, 3}, false, {{1.5, 0}, {-0.5, 0}, {0.4, 0}},
       {{0, 2}, {0, -1}, {0, 0}}, 0, 0},
      {"precise columns carry without a factor", {2, 3}, true, {{15, 0}, {5, 0}}, {{0, 1}, {0, 1}}, 0, 0},
      {"a delta that is not a number is ignored", {1, 1}, true, {{0, 10}, {nan, nan}}, {{0, 0}, {0, 0}}, 0, 10},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    double pending_x = 0, pending_y = 0;
    ASSERT_EQ(c.events.size(), c.expected.size());
    for (size_t i = 0; i < c.events.size(); ++i) {
      const ScrollSteps steps = surface::scroll_steps(c.events[i].first, c.events[i].second, c.precise, 10, 20,
                                                      c.multiplier, pending_x, pending_y);
      EXPECT_EQ(steps.lines, c.expected[i].lines) << "event " << i;
      EXPECT_EQ(steps.columns, c.expected[i].columns) << "event " << i;
    }
    EXPECT_DOUBLE_EQ(pending_x, c.pending_x);
    EXPECT_DOUBLE_EQ(pending_y, c.pending_y);
  }
}

// Counts matches that don't overlap, resuming behind each one. `piece` must not be empty, or the
// search would find the same position forever.
size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(SurfaceMouseScrollTest, WheelReportsReachAProgramTrackingTheMouse) {
  // Raw mode without echo hands the report bytes unchanged to `cat -v`, which prints ESC as `^[`.
  // READY is printed after the modes and stty, so seeing it means both are in place.
  PtySurface s("printf '\\033[?1000h\\033[?1006h'; stty raw -echo; echo READY; exec cat -v");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  s.move_to(2, 1);
  // One notch at the default factor of three rows. A mark typed after the
  // wheel shows once what the wheel sent is there.
  halvane_surface_mouse_scroll(s.surface, 0, 1, 0);
  halvane_surface_text(s.surface, "#", 1);
  ASSERT_TRUE(s.screen_contains("#")) << s.screen();
  // 64 is wheel up, and the zero-based cell (2, 1) is reported as 3;2.
  EXPECT_EQ(count(s.screen(), "^[[<64;3;2M"), 3u) << s.screen();

  s.core().config.mouse_scroll_multiplier.discrete = 1;
  halvane_surface_mouse_scroll(s.surface, -1, -1, 0);
  halvane_surface_text(s.surface, "%", 1);
  ASSERT_TRUE(s.screen_contains("%")) << s.screen();
  EXPECT_NE(s.screen().find("^[[<65;3;2M^[[<67;3;2M%"), std::string::npos) << s.screen();
  EXPECT_EQ(count(s.screen(), "^[[<65;3;2M"), 1u);
}

// The viewport's top row counted from the start of the scrollback, so scrolling up makes it
// smaller. One lock covers both conversions, so the pin still matches the page list it came from.
uint32_t viewport_top(Surface& core) {
  std::lock_guard lock(*core.mutex);
  const terminal::PageList& pages = core.io->terminal.screen().page_list;
  const auto pin = pages.pin(terminal::Point{terminal::Point::Tag::viewport, {0, 0}});
  EXPECT_TRUE(pin);
  const auto point = pages.point_from_pin(terminal::Point::Tag::screen, *pin);
  EXPECT_TRUE(point);
  return point ? point->coord.y : 0;
}

TEST(SurfaceMouseScrollTest, WithoutReportsTheViewportMovesThroughTheScrollback) {
  // The mark without a newline comes last, so once it shows the active area
  // no longer moves.
  PtySurface s("seq 1 200; printf END; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("200\nEND"));
  Surface& core = s.core();
  const uint32_t bottom = viewport_top(core);
  // Leaves room for the five rows scrolled up below, so the unsigned subtractions can't wrap.
  ASSERT_GT(bottom, 10u);

  halvane_surface_mouse_scroll(s.surface, 0, 1, 0);
  EXPECT_EQ(viewport_top(core), bottom - 3);

  // Touchpad pixels add up to whole rows.
  const double ch = core.size.cell.height;
  // Half a row waits; 0.5 + 0.75 gives one row and leaves 0.25, which the last 0.75 completes.
  halvane_surface_mouse_scroll(s.surface, 0, ch * 0.5, 1);
  EXPECT_EQ(viewport_top(core), bottom - 3);
  halvane_surface_mouse_scroll(s.surface, 0, ch * 0.75, 1);
  EXPECT_EQ(viewport_top(core), bottom - 4);
  halvane_surface_mouse_scroll(s.surface, 0, ch * 0.75, 1);
  EXPECT_EQ(viewport_top(core), bottom - 5);

  core.config.mouse_scroll_multiplier.discrete = 2;
  halvane_surface_mouse_scroll(s.surface, 0, -1, 0);
  EXPECT_EQ(viewport_top(core), bottom - 3);
}

TEST(SurfaceMouseScrollTest, AlternateScrollSendsArrowKeys) {
  struct Case {
    const char* setup;
    const char* up;
    const char* down;
  };
  // The second case turns on application cursor keys, which changes the arrows from `ESC [` to
  // `ESC O`.
  for (const Case& c : {Case{"", "^[[A", "^[[B"}, Case{"\\033[?1h", "^[OA", "^[OB"}}) {
    SCOPED_TRACE(c.up);
    PtySurface s((std::string("printf '\\033[?1049h\\033[?1007h") + c.setup +
                  "'; stty raw -echo; echo READY; exec cat -v")
                     .c_str());
    ASSERT_TRUE(s.surface);
    ASSERT_TRUE(s.screen_contains("READY"));
    halvane_surface_mouse_scroll(s.surface, 0, 1, 0);
    // A fifth of a notch counts as a whole one before the factor of three applies, hence three
    // down arrows; 0.2 times 3 would not fill even one row.
    halvane_surface_mouse_scroll(s.surface, 0, -0.2, 0);
    halvane_surface_text(s.surface, "#", 1);
    ASSERT_TRUE(s.screen_contains("#")) << s.screen();
    const std::string expected = std::string(c.up) + c.up + c.up + c.down + c.down + c.down + "#";
    EXPECT_NE(s.screen().find(expected), std::string::npos) << s.screen();
  }
}

}  // namespace
}  // namespace halvane
