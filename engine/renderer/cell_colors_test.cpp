/*
 * Checks what colours a cell ends up with and which highlight covers a column, without a renderer
 * or a font. The first test feeds a table of cells, highlight kinds and configuration changes
 * through cell_colors and compares background, text colour and alpha. The second builds one row
 * whose selection and search highlights overlap and asks highlight_at about each of its ten
 * columns. The small builders below keep a table entry down to the style and the settings that
 * matter to it.
 */
#include "renderer/cell_colors.h"

#include <gtest/gtest.h>

namespace halvane::renderer {
namespace {

using terminal::Cell;
using terminal::Color;
using terminal::RGB;
using terminal::Style;
using CellData = terminal::render::RenderState::CellData;

constexpr RGB kBg{0x10, 0x20, 0x30}, kFg{0xC0, 0xC0, 0xC0}, kRed{0xFF, 0, 0}, kGreen{0, 0xFF, 0};

terminal::render::RenderState::Colors colors() {
  terminal::render::RenderState::Colors c;
  c.background = kBg;
  c.foreground = kFg;
  return c;
}

// The second argument of with_codepoint is 0 for a default style and 1 for any other; the style
// itself travels in the CellData.
CellData cell(uint32_t cp, Style style = {}) {
  return CellData{Cell::with_codepoint(cp, style.is_default() ? 0 : 1), {}, style};
}

Style styled(uint16_t flags, Color fg = {}, Color bg = {}) {
  Style s;
  s.flags = flags;
  s.fg_color = fg;
  s.bg_color = bg;
  return s;
}

config::TerminalColor cell_foreground() { return {config::TerminalColor::Tag::cell_foreground, {}}; }
config::TerminalColor cell_background() { return {config::TerminalColor::Tag::cell_background, {}}; }

TEST(CellColors, HighlightsInverseBoldFaintAndOpacity) {
  struct Case {
    const char* what;
    CellData cell;
    HighlightKind kind;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*configure)(CellConfig&);
    shaders::CellBg background;
    RGB text;
    uint8_t alpha;
  };
  auto none = [](CellConfig&) {};
  const Case cases[] = {
      {"plain", cell('a'), HighlightKind::none, none, {0x10, 0x20, 0x30, 0}, kFg, 255},
      {"inverse without background",
       cell('a', styled(Style::kInverse)),
       HighlightKind::none,
       none,
       {0xC0, 0xC0, 0xC0, 255},
       kBg,
       255},
      {"own background",
       cell('a', styled(0, {}, Color::rgb(kRed))),
       HighlightKind::none,
       none,
       {0xFF, 0, 0, 255},
       kFg,
       255},
      {"own background, translucent cells",
       cell('a', styled(0, {}, Color::rgb(kRed))),
       HighlightKind::none,
       [](CellConfig& c) {
         // Half of 255 is 127.5 and the expected alpha is 127: the fraction is dropped, not
         // rounded up.
         c.background_opacity_cells = true;
         c.background_opacity = 0.5;
       },
       {0xFF, 0, 0, 127},
       kFg,
       255},
      {"selected, no colours set", cell('a'), HighlightKind::selected, none, {0xC0, 0xC0, 0xC0, 255}, kBg, 255},
      {"selected, cell colours on an inverse cell",
       cell('a', styled(Style::kInverse, Color::rgb(kGreen), Color::rgb(kRed))),
       HighlightKind::selected,
       [](CellConfig& c) {
         // Both settings refer to the colours after inverse. The cell is green on red, inverse
         // makes it red on green, so a background set to the cell's foreground is red and the text
         // is green.
         c.selection_background = cell_foreground();
         c.selection_foreground = cell_background();
       },
       {0xFF, 0, 0, 255},
       kGreen,
       255},
      {"search match", cell('a'), HighlightKind::search_match, none, {0xFF, 0xE0, 0x82, 255}, RGB{0, 0, 0}, 255},
      {"selected search match",
       cell('a'),
       HighlightKind::search_selected,
       none,
       {0xF2, 0xA5, 0x7E, 255},
       RGB{0, 0, 0},
       255},
      {"bold palette 1 with any bold colour",
       cell('a', styled(Style::kBold, Color::palette(1))),
       HighlightKind::none,
       [](CellConfig& c) {
         // The colour {1, 2, 3} is not used here: bold palette entry 1 moves up by 8 to entry 9.
         // Only bold text in the default foreground takes the colour, as the next case shows.
         c.bold_color = config::BoldColor{config::BoldColor::Tag::color, {1, 2, 3}};
       },
       {0x10, 0x20, 0x30, 0},
       colors().palette[9],
       255},
      {"bold default foreground with a bold colour",
       cell('a', styled(Style::kBold)),
       HighlightKind::none,
       [](CellConfig& c) {
         c.bold_color = config::BoldColor{config::BoldColor::Tag::color, {1, 2, 3}};
       },
       {0x10, 0x20, 0x30, 0},
       RGB{1, 2, 3},
       255},
      {"bold without a bold colour",
       cell('a', styled(Style::kBold, Color::palette(1))),
       HighlightKind::none,
       none,
       {0x10, 0x20, 0x30, 0},
       colors().palette[1],
       255},
      {"faint",
       cell('a', styled(Style::kFaint)),
       HighlightKind::none,
       [](CellConfig& c) { c.faint_opacity = 77; },
       {0x10, 0x20, 0x30, 0},
       kFg,
       77},
      {"full block over a background",
       cell(0x2588, styled(0, {}, Color::rgb(kRed))),
       HighlightKind::none,
       none,
       {0xC0, 0xC0, 0xC0, 255},
       kFg,
       255},
      {"inverse full block",
       cell(0x2588, styled(Style::kInverse, {}, Color::rgb(kRed))),
       HighlightKind::none,
       none,
       {0xFF, 0, 0, 255},
       kRed,
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new configuration for each case, so one case's settings can't reach the next.
    CellConfig config;
    c.configure(config);
    const CellColors got = cell_colors(c.cell, c.kind, colors(), config);
    EXPECT_EQ(got.background, c.background);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.text_alpha, c.alpha);
  }
}

// Both ends of a range count. Column 2 is in the selection and in the third highlight, and the
// selection wins; column 6 is in the first two highlights, and the earlier one wins, which leaves
// only column 7 to the second.
TEST(CellColors, SelectionFirstThenTheFirstSearchHighlightAndWideCharactersAlike) {
  terminal::render::RenderState::Row row;
  row.cells.resize(10);
  // The selection ends at column 3, the first half of a wide character, yet column 4 is expected
  // as selected too, because it holds the second half.
  row.cells[3].raw.set_wide(Cell::Wide::wide);
  row.cells[4].raw.set_wide(Cell::Wide::spacer_tail);
  row.selection = std::array<uint16_t, 2>{2, 3};
  row.highlights = {{{5, 6}, 0}, {{6, 7}, 1}, {{2, 2}, 1}};
  const HighlightKind expected[] = {HighlightKind::none,        HighlightKind::none,
                                    HighlightKind::selected,    HighlightKind::selected,
                                    HighlightKind::selected,    HighlightKind::search_match,
                                    HighlightKind::search_match, HighlightKind::search_selected,
                                    HighlightKind::none,        HighlightKind::none};
  for (uint16_t x = 0; x < 10; ++x) EXPECT_EQ(highlight_at(row, x), expected[x]) << x;
}

}  // namespace
}  // namespace halvane::renderer
