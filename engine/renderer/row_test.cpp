/*
 * Runs never_extend_bg over a table of small rows, each built from the cell helpers below, and
 * compares the answer with the expected one. A failing case prints its description.
 */
#include "renderer/row.h"

#include <gtest/gtest.h>

namespace halvane::renderer::row {
namespace {

using terminal::Cell;
using terminal::Color;
using terminal::RGB;
using CellData = terminal::render::RenderState::CellData;

constexpr RGB kDefault{0x10, 0x20, 0x30}, kRed{0xFF, 0, 0};

// Passes style id 1 so that the cell gets past the check for unstyled cells and its bg_color is
// what decides.
CellData text(uint32_t cp, Color bg) {
  CellData d{Cell::with_codepoint(cp, 1), {}, {}};
  d.style.bg_color = bg;
  return d;
}
CellData plain(uint32_t cp) { return CellData{Cell::with_codepoint(cp), {}, {}}; }
// Sets a colour as the cell's content and leaves the style alone, which takes the branch for cells
// without text.
CellData bg_only(RGB c) {
  CellData d;
  d.raw.set_color_rgb(c);
  return d;
}
CellData bg_only_palette(uint8_t index) {
  CellData d;
  d.raw.set_color_palette(index);
  return d;
}

TEST(NeverExtendBg, OnlyRowsOfExplicitOtherBackgroundsExtend) {
  terminal::Palette palette = terminal::color::default_palette();
  // Makes palette entry 4 equal the default background, so the palette cases can match it, while
  // entry 1 stays different.
  palette[4] = kDefault;
  struct Case {
    const char* what;
    std::vector<CellData> cells;
    bool prompt;
    bool never;
  };
  // Where a row must not extend, its other cells are red, so only the condition named in the
  // description can decide the result.
  const Case cases[] = {
      {"every cell red", {text('a', Color::rgb(kRed)), text('b', Color::palette(1)), bg_only(kRed)}, false, false},
      {"a prompt row", {text('a', Color::rgb(kRed))}, true, true},
      {"a cell without a style", {text('a', Color::rgb(kRed)), plain('b')}, false, true},
      {"a styled cell without background", {text('a', Color::rgb(kRed)), text('b', Color::none())}, false, true},
      {"a background equal to the default", {text('a', Color::rgb(kRed)), text('b', Color::palette(4))}, false, true},
      {"a default-coloured background cell", {bg_only(kRed), bg_only(kDefault)}, false, true},
      {"palette background cells", {bg_only_palette(1), text('a', Color::rgb(kRed))}, false, false},
      {"a palette background cell of the default colour", {bg_only(kRed), bg_only_palette(4)}, false, true},
      {"a powerline separator", {text(0xE0B0, Color::rgb(kRed))}, false, true},
      {"a separator outside the list", {text(0xE0C9, Color::rgb(kRed))}, false, false},
      {"no cells", {}, false, false},
  };
  for (const Case& c : cases) {
    terminal::Row r;
    if (c.prompt) r.set_semantic_prompt(terminal::Row::SemanticPrompt::prompt);
    EXPECT_EQ(never_extend_bg(r, c.cells, palette, kDefault), c.never) << c.what;
  }
}

}  // namespace
}  // namespace halvane::renderer::row
