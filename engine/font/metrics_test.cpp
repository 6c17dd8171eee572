/*
 * Exercises how a face's measurements become whole-pixel grid metrics and how modifiers change
 * that grid afterwards. The first tests feed hand-made measurements to Metrics::calc and compare
 * the result with sums worked out on paper. The tests of apply start from one 20-pixel cell and
 * modify a copy of it, so that expectations can be written relative to the untouched grid. The
 * last two cover the bytes a modifier feeds to a hash and the modifier set built from a
 * configuration.
 */
#include "font/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::font {
namespace {

using Key = Metrics::Key;
using Modifier = Metrics::Modifier;

// The percentage is stored as a factor: percent(20) holds 1.2 and percent(250) holds 3.5.
Modifier percent(double n) { return {Modifier::Tag::percent, 1 + n / 100, 0}; }
// The factor stays at a neutral 1, so two absolute modifiers of the same pixel count compare
// equal.
Modifier pixels(int32_t n) { return {Modifier::Tag::absolute, 1, n}; }

// Only the vertical extents vary between tests. The descent is negative because it lies below the
// baseline, so the face height is ascent − descent + gap.
FaceMeasurements face(double ascent, double descent, double gap) {
  FaceMeasurements m;
  m.px_per_em = 16;
  m.cell_width = 8.4;
  m.ascent = ascent;
  m.descent = descent;
  m.line_gap = gap;
  m.cap_height = 9;
  m.ex_height = 7;
  m.underline_position = -2;
  m.underline_thickness = 1;
  m.strikethrough_position = 4;
  m.strikethrough_thickness = 1;
  return m;
}

TEST(Metrics, RoundingSharesTheSlackAroundTheBaseline) {
  const Metrics m = Metrics::calc(face(12.3, -3.1, 0));
  EXPECT_NEAR(m.face_height, 15.4, 1e-9);
  EXPECT_EQ(m.cell_height, 15u);
  EXPECT_EQ(m.cell_baseline, 3u);  // round(3.1 + 0.2)
  // face_y is the rounded baseline less the unrounded depth: 3 − 3.1 = −0.1 here, and 4 − 3.4 =
  // 0.6 in the second case.
  EXPECT_NEAR(m.face_y, -0.1, 1e-9);
  EXPECT_EQ(m.cell_width, 8u);
  EXPECT_EQ(m.cursor_height, m.cell_height);
  EXPECT_EQ(m.box_thickness, m.underline_thickness);
  // Input positions count up from the baseline, grid positions down from the top of the cell, so
  // the signs flip.
  EXPECT_EQ(m.underline_position, 14u);       // (15 − 3) + 2
  EXPECT_EQ(m.strikethrough_position, 8u);    // (15 − 3) − 4

  // Rounding 15.4 down to 15 gives the bottom half the 0.4 back: round(3.4 + 0.2) = 4.
  const Metrics low = Metrics::calc(face(12, -3.4, 0));
  EXPECT_EQ(low.cell_height, 15u);
  EXPECT_EQ(low.cell_baseline, 4u);
  EXPECT_NEAR(low.face_y, 0.6, 1e-9);
}

TEST(Metrics, MissingDecorationsAreEstimated) {
  FaceMeasurements m = face(16, -4, 0);
  m.underline_position.reset();
  m.underline_thickness.reset();
  m.ex_height.reset();
  m.cap_height = 12;
  const Metrics grid = Metrics::calc(m);
  // ex = 0.75 × 12 = 9; thickness 0.15 × 9 = 1.35 → 2; one thickness under the baseline.
  EXPECT_EQ(grid.underline_thickness, 2u);
  // The estimate uses the unrounded thickness: 16 + 1.35 = 17.35 gives 17, while the rounded 2
  // would give 18.
  EXPECT_EQ(grid.underline_position, uint32_t(std::lround((20 - 4) + 1.35)));
}

TEST(Metrics, DegenerateFaceStillHasACell) {
  FaceMeasurements m;
  const Metrics grid = Metrics::calc(m);
  EXPECT_EQ(grid.cell_width, 1u);
  EXPECT_EQ(grid.cell_height, 1u);
  EXPECT_EQ(grid.face_height, 1);
}

// A 20-pixel cell: ascent 16, descent −4.
Metrics cell20() { return Metrics::calc(face(16, -4, 0)); }

TEST(Metrics, CellHeightChangeRecentresTheContent) {
  const Metrics before = cell20();
  ASSERT_EQ(before.cell_height, 20u);

  Metrics taller = before;
  taller.apply({{Key::cell_height, percent(20)}});
  // The 4 extra pixels are split 2 and 2. The baseline counts from the bottom and the lines from
  // the top, so both grow by 2.
  EXPECT_EQ(taller.cell_height, 24u);
  EXPECT_EQ(taller.cell_baseline, before.cell_baseline + 2);
  EXPECT_EQ(taller.underline_position, before.underline_position + 2);
  EXPECT_EQ(taller.strikethrough_position, before.strikethrough_position + 2);
  EXPECT_EQ(taller.overline_position, before.overline_position + 2);

  // One pixel more: half a pixel each way, the baseline share rounded by where the face sits.
  Metrics low = before;  // face_y 0 and c 0: not above, so the baseline takes the ceiling
  low.apply({{Key::cell_height, pixels(1)}});
  EXPECT_EQ(low.cell_baseline, before.cell_baseline + 1);
  EXPECT_EQ(low.underline_position, before.underline_position);

  Metrics high = before;
  // A face that sits high sends the odd pixel above the content: the baseline stays, and positions
  // counted from the top move down by one.
  high.face_y = 0.3;
  high.apply({{Key::cell_height, pixels(1)}});
  EXPECT_EQ(high.cell_baseline, before.cell_baseline);
  EXPECT_EQ(high.underline_position, before.underline_position + 1);
}

TEST(Metrics, ModifiersClampAtTheirLimits) {
  struct Case {
    const char* what;
    Key key;
    Modifier modifier;
    // A pointer to member lets one table check a different field in each row.
    uint32_t Metrics::*field;
    uint32_t expected;
  };
  const Case cases[] = {
      {"position cannot go negative", Key::underline_position, pixels(-100), &Metrics::underline_position, 0},
      {"a negative factor gives the least width", Key::cell_width, {Modifier::Tag::percent, -1, 0},
       &Metrics::cell_width, 1},
      {"thickness stays at least 1", Key::underline_thickness, pixels(-5), &Metrics::underline_thickness, 1},
      {"percent rounds", Key::box_thickness, percent(250), &Metrics::box_thickness, 4},  // 1 × 3.5 → 4
      {"cursor height follows pixels", Key::cursor_height, pixels(3), &Metrics::cursor_height, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh grid, so modifiers do not add up.
    Metrics m = cell20();
    m.apply({{c.key, c.modifier}});
    EXPECT_EQ(m.*c.field, c.expected);
  }
  Metrics m = cell20();
  m.apply({{Key::overline_position, pixels(-7)}});
  // Unlike the underline, the overline may go below zero, which puts it above the cell.
  EXPECT_EQ(m.overline_position, -7);
}

TEST(Metrics, IconHeightModifierRaisesBothIconHeights) {
  const Metrics before = cell20();
  Metrics m = before;
  m.apply({{Key::icon_height, percent(10)}});
  EXPECT_NEAR(m.icon_height, before.icon_height * 1.1, 1e-9);
  EXPECT_NEAR(m.icon_height_single, before.icon_height_single * 1.1, 1e-9);
}

TEST(Metrics, ModifierHashFeedsTagThenPayload) {
  HashFeed a, b, c;
  hash_modifier(pixels(3), a);
  hash_modifier(percent(3), b);
  hash_modifier(pixels(3), c);
  // 5 bytes fit a one-byte tag and an int32_t, 9 bytes the tag and a double.
  EXPECT_EQ(a.fed().size(), 5u);
  EXPECT_EQ(b.fed().size(), 9u);
  EXPECT_EQ(a.finish(), c.finish());
  EXPECT_NE(a.finish(), b.finish());
}

TEST(Metrics, ConfigurationAdjustmentsBecomeModifiers) {
  config::Config config;
  config.adjust_cell_height = percent(20);
  config.adjust_font_baseline = pixels(1);
  const auto set = modifier_set(config);
  // Adjustments left unset add no entry.
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.at(Key::cell_height), percent(20));
  EXPECT_EQ(set.at(Key::cell_baseline), pixels(1));
}

}  // namespace
}  // namespace halvane::font
