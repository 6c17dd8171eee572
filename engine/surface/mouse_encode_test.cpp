/*
 * Checks mouse_report and grid_cell_at against exact results. Each row of kRows pairs a mode and
 * one event with the expected bytes, and runs as its own case with a new MouseReportState, so no
 * row depends on another. Dropping motion within a cell needs history, so separate tests feed
 * several events through one state in order. Cells are 10 by 20 pixels throughout: a column is x /
 * 10 and a row is y / 20, after the padding is taken off.
 */
#include "surface/mouse_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

namespace halvane::surface {
namespace {

using Tracking = terminal::MouseEvent;
using Format = terminal::MouseFormat;

// 10x20 cells on a surface wide enough for columns past 223.
termio::Size wide_size(termio::Padding padding = {}) {
  termio::Size size;
  // Without padding this is 400 columns by 300 rows, which puts both sides of the X10 format's
  // 223-column limit on the grid.
  size.screen = {4000, 6000};
  size.cell = {10, 20};
  size.padding = padding;
  return size;
}

// any_button_pressed follows from the arguments: true for a press or motion that names a button,
// false for a release. With button tracking, that lets the drag to (4500, -40) pass the outside
// check; the press at x = -3 is dropped because normal tracking has no drag exception.
MouseEvent at(std::optional<MouseButton> button, MouseAction action, float x, float y, uint16_t mods = 0) {
  MouseEvent event;
  event.button = button;
  event.action = action;
  event.x = x;
  event.y = y;
  event.mods.bits = mods;
  event.any_button_pressed = button.has_value() && action != MouseAction::release;
  return event;
}

struct Row {
  const char* name;
  Tracking tracking;
  Format format;
  MouseEvent event;
  // Empty means that no report at all may come back.
  std::optional<std::string> expected;
  // Stands last with a default, so rows without padding leave it out. The first value is the top
  // and the third the left: {0, 0, 5, 0} turns x = 2 into -3.
  termio::Padding padding{};
};

// GoogleTest finds this through the argument's namespace and prints the row's name for the
// parameter instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class MouseEncoding : public ::testing::TestWithParam<Row> {};

TEST_P(MouseEncoding, WritesTheReport) {
  const Row& row = GetParam();
  // Starts with no last cell, so a motion row cannot be dropped as a repeat.
  MouseReportState state;
  const auto report = mouse_report({row.tracking, row.format, wide_size(row.padding)}, row.event, state);
  if (!row.expected) {
    // The streamed part is evaluated only when the check fails, so view() is not called on an
    // empty report.
    EXPECT_FALSE(report.has_value()) << report->view();
    return;
  }
  // ASSERT ends the test here on failure, since the next line dereferences the report.
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(std::string(report->view()), *row.expected);
}

// Cell (4, 3) is column 5, row 4 in the 1-based forms.
const Row kRows[] = {
    {"sgr_right_release", Tracking::normal, Format::sgr, at(2, MouseAction::release, 45, 65), "\x1b[<2;5;4m"},
    {"sgr_left_press", Tracking::normal, Format::sgr, at(1, MouseAction::press, 45, 65), "\x1b[<0;5;4M"},
    {"sgr_shift_left_press", Tracking::normal, Format::sgr, at(1, MouseAction::press, 45, 65, config::Mods::shift),
     "\x1b[<4;5;4M"},
    {"sgr_ctrl_alt_middle_press", Tracking::normal, Format::sgr,
     at(3, MouseAction::press, 45, 65, config::Mods::ctrl | config::Mods::alt), "\x1b[<25;5;4M"},
    {"sgr_alt_left_press", Tracking::normal, Format::sgr, at(1, MouseAction::press, 45, 65, config::Mods::alt),
     "\x1b[<8;5;4M"},
    {"sgr_wheel_up", Tracking::normal, Format::sgr, at(4, MouseAction::press, 45, 65), "\x1b[<64;5;4M"},
    {"sgr_button_eight", Tracking::normal, Format::sgr, at(8, MouseAction::press, 45, 65), "\x1b[<128;5;4M"},
    {"x10_right_release_code_3", Tracking::normal, Format::x10, at(2, MouseAction::release, 45, 65),
     std::string("\x1b[M") + char(3 + 32) + char(4 + 33) + char(3 + 33)},
    {"x10_column_223_is_byte_255", Tracking::normal, Format::x10, at(1, MouseAction::press, 2225, 65),
     std::string("\x1b[M") + char(32) + char(255) + char(3 + 33)},
    {"x10_column_224_sends_nothing", Tracking::normal, Format::x10, at(1, MouseAction::press, 2235, 65), std::nullopt},
    {"x10_tracking_drops_modifiers", Tracking::x10, Format::x10,
     at(1, MouseAction::press, 45, 65, config::Mods::shift), std::string("\x1b[M") + char(32) + char(37) + char(36)},
    {"utf8_wide_column", Tracking::normal, Format::utf8, at(1, MouseAction::press, 2005, 65),
     "\x1b[M \xc3\xa9$"},  // column 200 + 33 = U+00E9
    {"utf8_release_code_3", Tracking::normal, Format::utf8, at(1, MouseAction::release, 45, 65), "\x1b[M#%$"},
    {"urxvt_left_press", Tracking::normal, Format::urxvt, at(1, MouseAction::press, 45, 65), "\x1b[32;5;4M"},
    {"urxvt_release_code_3", Tracking::normal, Format::urxvt, at(2, MouseAction::release, 45, 65), "\x1b[35;5;4M"},
    {"sgr_pixels_drag_rounds_halves_up", Tracking::button, Format::sgr_pixels,
     at(1, MouseAction::motion, 45.5f, 65.25f), "\x1b[<32;41;60M", {5, 0, 5, 0}},
    {"sgr_pixels_left_padding_is_negative", Tracking::normal, Format::sgr_pixels,
     at(1, MouseAction::press, 2, 65), "\x1b[<0;-3;65M", {0, 0, 5, 0}},
    {"sgr_pixels_release", Tracking::normal, Format::sgr_pixels, at(2, MouseAction::release, 45, 65),
     "\x1b[<2;45;65m"},
    {"no_tracking_nothing", Tracking::none, Format::sgr, at(1, MouseAction::press, 45, 65), std::nullopt},
    {"normal_tracking_no_motion", Tracking::normal, Format::sgr, at(1, MouseAction::motion, 45, 65), std::nullopt},
    {"x10_tracking_no_release", Tracking::x10, Format::sgr, at(1, MouseAction::release, 45, 65), std::nullopt},
    {"x10_tracking_no_wheel", Tracking::x10, Format::sgr, at(4, MouseAction::press, 45, 65), std::nullopt},
    {"button_tracking_motion_without_button", Tracking::button, Format::sgr,
     at(std::nullopt, MouseAction::motion, 45, 65), std::nullopt},
    {"any_tracking_motion_without_button", Tracking::any, Format::sgr, at(std::nullopt, MouseAction::motion, 45, 65),
     "\x1b[<35;5;4M"},
    {"tenth_button_not_reported", Tracking::normal, Format::sgr, at(10, MouseAction::press, 45, 65), std::nullopt},
    {"unknown_button_not_reported", Tracking::normal, Format::sgr, at(0, MouseAction::press, 45, 65), std::nullopt},
    {"press_outside_without_drag", Tracking::normal, Format::sgr, at(1, MouseAction::press, -3, 65), std::nullopt},
    {"drag_outside_clamps_to_grid", Tracking::button, Format::sgr, at(1, MouseAction::motion, 4500, -40),
     "\x1b[<32;400;1M"},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, MouseEncoding, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Both points lie in cell (4, 3): 41 and 48 over 10 give 4, 61 and 66 over 20 give 3. The cell
// form reports the first only, while the pixel form reports both. Each mode has its own state so
// that the first run cannot affect the second.
TEST(MouseReport, MotionInTheSameCellIsReportedOnceExceptInPixels) {
  const MouseEvent first = at(std::nullopt, MouseAction::motion, 41, 61);
  const MouseEvent second = at(std::nullopt, MouseAction::motion, 48, 66);
  MouseReportState cells;
  const MouseReportMode sgr{Tracking::any, Format::sgr, wide_size()};
  EXPECT_TRUE(mouse_report(sgr, first, cells));
  EXPECT_FALSE(mouse_report(sgr, second, cells));

  MouseReportState pixels;
  const MouseReportMode sgr_pixels{Tracking::any, Format::sgr_pixels, wide_size()};
  EXPECT_TRUE(mouse_report(sgr_pixels, first, pixels));
  EXPECT_TRUE(mouse_report(sgr_pixels, second, pixels));
}

// The press stores cell (4, 3), so motion to (46, 66) adds nothing. Motion to x = 55 enters column
// index 5, sent as 6, with code 0 + 32 for a left drag.
TEST(MouseReport, FirstMotionAfterAPressInItsCellIsDropped) {
  MouseReportState state;
  const MouseReportMode mode{Tracking::button, Format::sgr, wide_size()};
  ASSERT_TRUE(mouse_report(mode, at(1, MouseAction::press, 45, 65), state));
  EXPECT_FALSE(mouse_report(mode, at(1, MouseAction::motion, 46, 66), state));
  const auto moved = mouse_report(mode, at(1, MouseAction::motion, 55, 66), state);
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::string(moved->view()), "\x1b[<32;6;4M");
}

// The width leaves 800 - 10 = 790 pixels, 79 columns, and the height 600 - 20 = 580, 29 rows, so
// the last cell is (78, 28). The point (4, 9) is inside the padding and clamps to 0. NaN affects
// its own axis only: y = 35 still gives (35 - 10) / 20, row 1.
TEST(MouseReport, GridCellClampsToTheLastWholeCell) {
  termio::Size size;
  size.screen = {800, 600};
  size.cell = {10, 20};
  size.padding = {10, 10, 5, 5};
  EXPECT_EQ(grid_cell_at(size, 799, 599), (GridCell{78, 28}));
  EXPECT_EQ(grid_cell_at(size, 4, 9), (GridCell{0, 0}));
  EXPECT_EQ(grid_cell_at(size, std::nan(""), 35), (GridCell{0, 1}));
}

}  // namespace
}  // namespace halvane::surface
