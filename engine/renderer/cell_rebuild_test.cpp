#include "renderer/cell_rebuild.h"

#include <gtest/gtest.h>

#include "renderer/test_screen.h"

namespace halvane::renderer {
namespace {

using testing::TestRenderer;
using testing::TestScreen;

// A screen of every kind of cell: colours, bold with the bright palette,
// inverse, an emoji, box drawing, full blocks, the five underlines, a
// coloured underline, strikethrough, overline, faint, invisible and a link.
void knownScreen(TestScreen& s) {
  s.feed("Hi\x1b[31mR\x1b[1;31mB\x1b[0;38;2;10;20;30;48;5;4mx\x1b[0;7mv\x1b[0m\r\n");
  s.feed("\xF0\x9F\x98\x80|\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\x1b[44m\xE2\x96\x88\x1b[0m\xE2\x96\x88\r\n");
  s.feed("\x1b[4ma\x1b[4:2mb\x1b[4:3mc\x1b[4:4md\x1b[4:5me\x1b[0;4;58;2;255;0;0mf\x1b[0;9mg\x1b[0;53mh"
         "\x1b[0;2mi\x1b[0;8mj\x1b[0m\r\n");
  s.feed("link \x1b[4mu\x1b[0m\r\n");
  s.feed("ok\x1b[5;1H");
}

TEST(CellRebuild, KnownScreenGivesTheCheckedRecords) {
  TestScreen screen(16, 5);
  knownScreen(screen);
  TestRenderer r;
  r.config.bold_color = config::BoldColor{config::BoldColor::Tag::bright, {}};
  for (char32_t c : std::u32string_view(U"HiRxv|abcdefghlinkuok")) r.nameCodepoint(c, std::string("'") + char(c) + "'");
  r.nameCodepoint('B', "'B' bold", font::FaceStyle::bold);
  r.nameCodepoint(0x1F600, "grin");
  r.nameCodepoint(0x2500, "box-h");
  r.nameCodepoint(0x253C, "box-cross");
  r.nameCodepoint(0x2588, "full-block");
  r.nameSprites();
  LinkCells links;
  for (uint16_t x : {0, 1, 2, 3, 5}) links.insert({x, 3});
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::nullopt, &links));
  // List 0 holds the block cursor; list r + 1 row r, cell by cell, each cell
  // in the order underline, overline, glyph, strikethrough.
  EXPECT_EQ(r.textLines(),
            "L0 0,4 cursor_block c0c0c0ff a0 b2\n"
            "L1 0,0 'H' c0c0c0ff a0 b0\n"
            "L1 1,0 'i' c0c0c0ff a0 b0\n"
            "L1 2,0 'R' cc6666ff a0 b0\n"         // palette 1
            "L1 3,0 'B' bold d54e53ff a0 b0\n"    // bold palette 1 draws palette 9
            "L1 4,0 'x' 0a141eff a0 b0\n"
            "L1 5,0 'v' 102030ff a0 b0\n"         // inverse: the default background
            "L2 0,1 grin w2 c2 c0c0c0ff a1 b0\n"  // wide, in the colour atlas
            "L2 2,1 '|' c0c0c0ff a0 b0\n"
            "L2 3,1 box-h c0c0c0ff a0 b1\n"
            "L2 4,1 box-cross c0c0c0ff a0 b1\n"
            "L2 5,1 box-h c0c0c0ff a0 b1\n"
            "L2 6,1 full-block c0c0c0ff a0 b1\n"
            "L2 7,1 full-block c0c0c0ff a0 b1\n"
            "L3 0,2 underline c0c0c0ff a0 b0\n"
            "L3 0,2 'a' c0c0c0ff a0 b0\n"
            "L3 1,2 underline_double c0c0c0ff a0 b0\n"
            "L3 1,2 'b' c0c0c0ff a0 b0\n"
            "L3 2,2 underline_curly c0c0c0ff a0 b0\n"
            "L3 2,2 'c' c0c0c0ff a0 b0\n"
            "L3 3,2 underline_dotted c0c0c0ff a0 b0\n"
            "L3 3,2 'd' c0c0c0ff a0 b0\n"
            "L3 4,2 underline_dashed c0c0c0ff a0 b0\n"
            "L3 4,2 'e' c0c0c0ff a0 b0\n"
            "L3 5,2 underline ff0000ff a0 b0\n"  // its own underline colour
            "L3 5,2 'f' c0c0c0ff a0 b0\n"
            "L3 6,2 'g' c0c0c0ff a0 b0\n"
            "L3 6,2 strikethrough c0c0c0ff a0 b0\n"
            "L3 7,2 overline c0c0c0ff a0 b0\n"
            "L3 7,2 'h' c0c0c0ff a0 b0\n"
            "L3 8,2 'i' c0c0c080 a0 b0\n"  // faint; the invisible 'j' has nothing
            "L4 0,3 underline c0c0c0ff a0 b0\n"
            "L4 0,3 'l' c0c0c0ff a0 b0\n"
            "L4 1,3 underline c0c0c0ff a0 b0\n"
            "L4 1,3 'i' c0c0c0ff a0 b0\n"
            "L4 2,3 underline c0c0c0ff a0 b0\n"
            "L4 2,3 'n' c0c0c0ff a0 b0\n"
            "L4 3,3 underline c0c0c0ff a0 b0\n"
            "L4 3,3 'k' c0c0c0ff a0 b0\n"
            "L4 5,3 underline_double c0c0c0ff a0 b0\n"  // underlined link cell
            "L4 5,3 'u' c0c0c0ff a0 b0\n"
            "L5 0,4 'o' c0c0c0ff a0 b0\n"
            "L5 1,4 'k' c0c0c0ff a0 b0\n");
  EXPECT_EQ(r.bgLines(),
            "4,0 81a2beff\n"   // its palette background
            "5,0 c0c0c0ff\n"   // inverse: the foreground
            "6,1 c0c0c0ff\n"   // a full block over a background takes the foreground
            "7,1 c0c0c000\n");  // and without one draws nothing behind it
  EXPECT_EQ(r.uniforms.grid_size, (std::array<uint16_t, 2>{16, 5}));
  EXPECT_EQ(r.uniforms.cursor_pos, (std::array<uint16_t, 2>{0, 4}));
  EXPECT_FALSE(r.uniforms.cursor_wide);
  EXPECT_EQ(r.uniforms.cursor_color, (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));
  EXPECT_TRUE(r.cells.cells_rebuilt);
  EXPECT_EQ(r.cells.rows_rebuilt, 5u);
}

}  // namespace
}  // namespace halvane::renderer
