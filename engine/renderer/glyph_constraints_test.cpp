/*
 * Checks the constraint lookups on chosen codepoints. The first test compares constraint_for field
 * by field with expected values, then probes pads, ratios and group boxes, and uses
 * table_constraint to tell a real entry from the fallback that constraint_for returns. The second
 * test checks is_graphic_symbol at the edges of its ranges. Neither test keeps state, so they run
 * in any order.
 */
#include "renderer/glyph_constraints.h"

#include <gtest/gtest.h>

namespace halvane::renderer::glyphs {
namespace {

using Constraint = font::Glyph::Constraint;
using Size = Constraint::Size;
using Align = Constraint::Align;
using Height = Constraint::Height;

TEST(GlyphConstraints, TableSymbolsAndPlainText) {
  // One codepoint and the five constraint fields each row pins down; pads and relative boxes are
  // checked separately below.
  struct Case {
    uint32_t cp;
    Size size;
    Align vertical, horizontal;
    uint8_t max_width;
    Height height;
  };
  const Case cases[] = {
      {'a', Size::none, Align::none, Align::none, 2, Height::cell},
      {0x2192, Size::fit, Align::none, Align::none, 2, Height::cell},   // a symbol without entry: shrink only
      {0x1F600, Size::fit, Align::none, Align::none, 2, Height::cell},  // likewise
      {0xF015, Size::fit_cover1, Align::center1, Align::center1, 2, Height::icon},
      {0xF0001, Size::fit_cover1, Align::center1, Align::center1, 2, Height::icon},
      {0x23FB, Size::fit_cover1, Align::center1, Align::center1, 2, Height::icon},
      {0x2630, Size::cover, Align::center1, Align::center1, 1, Height::icon},
      {0xE0B0, Size::stretch, Align::center1, Align::start, 1, Height::cell},
      {0xE0B2, Size::stretch, Align::center1, Align::end, 1, Height::cell},
      {0xE0BE, Size::stretch, Align::center1, Align::end, 1, Height::cell},
      {0xE0C8, Size::stretch, Align::center1, Align::start, 2, Height::cell},
      {0xE0A0, Size::fit_cover1, Align::center1, Align::center1, 2, Height::cell},
      {0xE0D1, Size::fit_cover1, Align::center1, Align::start, 2, Height::cell},
      {0xF0DD, Size::fit_cover1, Align::none, Align::center1, 2, Height::icon},
  };
  for (const Case& c : cases) {
    const Constraint got = constraint_for(c.cp);
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the hex codepoint in the
    // message tells which row failed.
    EXPECT_EQ(got.size, c.size) << std::hex << c.cp;
    EXPECT_EQ(got.align_vertical, c.vertical) << std::hex << c.cp;
    EXPECT_EQ(got.align_horizontal, c.horizontal) << std::hex << c.cp;
    EXPECT_EQ(got.max_constraint_width, c.max_width) << std::hex << c.cp;
    EXPECT_EQ(got.height, c.height) << std::hex << c.cp;
  }
  // Pads, ratios and group boxes where the table gives them.
  const Constraint separator = constraint_for(0xE0B4);
  EXPECT_DOUBLE_EQ(separator.pad_top, -0.005);
  EXPECT_DOUBLE_EQ(separator.pad_left, -0.03);
  EXPECT_EQ(separator.max_xy_ratio, 0.59);
  const Constraint half = constraint_for(0xF0DE);
  EXPECT_DOUBLE_EQ(half.relative_height, 0.4287);
  // Offset and height add up to 1 (0.5713 + 0.4287), so this part reaches exactly to one end of
  // its group box.
  EXPECT_DOUBLE_EQ(half.relative_y, 0.5713);
  const Constraint grouped = constraint_for(0xEA61);
  EXPECT_DOUBLE_EQ(grouped.relative_width, 0.7513);
  EXPECT_DOUBLE_EQ(grouped.relative_x, 0.0846);
  // Gaps in the icon ranges have no entry.
  EXPECT_FALSE(table_constraint(0xEA89).has_value());
  // 0xE0C9 lies between the powerline bounds of the next test and still has no entry, so the two
  // lookups must not be derived from each other.
  EXPECT_FALSE(table_constraint(0xE0C9).has_value());
  EXPECT_FALSE(table_constraint(0xF382).has_value());
}

TEST(GlyphConstraints, GraphicSymbolsAreBoxBlocksLegacyAndPowerline) {
  for (uint32_t cp : {0x2500u, 0x257Fu, 0x2580u, 0x259Fu, 0x1FB00u, 0x1FBFFu, 0x1CC00u, 0x1CEBFu, 0xE0B0u, 0xE0D7u})
    EXPECT_TRUE(is_graphic_symbol(cp)) << std::hex << cp;
  // Mostly direct neighbours of the accepted ranges, such as 0x24FF before 0x2500, to catch
  // off-by-one bounds.
  for (uint32_t cp : {uint32_t('a'), 0x24FFu, 0x25A0u, 0xE0AFu, 0xE0D8u, 0x1FC00u})
    EXPECT_FALSE(is_graphic_symbol(cp)) << std::hex << cp;
}

}  // namespace
}  // namespace halvane::renderer::glyphs
