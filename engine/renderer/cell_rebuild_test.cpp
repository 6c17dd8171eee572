#include "renderer/cell_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>

#include "font/testing/font_files.h"
#include "renderer/testing/cell_screen.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer {
namespace {

using testing::TestRenderer;
using testing::TestScreen;

// A screen of every kind of cell: colours, bold with the bright palette,
// inverse, an emoji, box drawing, full blocks, the five underlines, a
// coloured underline, strikethrough, overline, faint, invisible and a link.
void known_screen(TestScreen& s) {
  s.feed("Hi\x1b[31mR\x1b[1;31mB\x1b[0;38;2;10;20;30;48;5;4mx\x1b[0;7mv\x1b[0m\r\n");
  s.feed("\xF0\x9F\x98\x80|\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80\x1b[44m\xE2\x96\x88\x1b[0m\xE2\x96\x88\r\n");
  s.feed("\x1b[4ma\x1b[4:2mb\x1b[4:3mc\x1b[4:4md\x1b[4:5me\x1b[0;4;58;2;255;0;0mf\x1b[0;9mg\x1b[0;53mh"
         "\x1b[0;2mi\x1b[0;8mj\x1b[0m\r\n");
  s.feed("link \x1b[4mu\x1b[0m\r\n");
  s.feed("ok\x1b[5;1H");
}

TEST(CellRebuild, KnownScreenGivesTheCheckedRecords) {
  TestScreen screen(16, 5);
  known_screen(screen);
  TestRenderer r;
  r.config.bold_color = config::BoldColor{config::BoldColor::Tag::bright, {}};
  for (char32_t c : std::u32string_view(U"HiRxv|abcdefghlinkuok"))
    r.name_codepoint(c, std::string("'") + char(c) + "'");
  r.name_codepoint('B', "'B' bold", font::FaceStyle::bold);
  r.name_codepoint(0x1F600, "grin");
  r.name_codepoint(0x2500, "box-h");
  r.name_codepoint(0x253C, "box-cross");
  r.name_codepoint(0x2588, "full-block");
  r.name_sprites();
  LinkCells links;
  for (uint16_t x : {0, 1, 2, 3, 5}) links.insert({x, 3});
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::nullopt, &links));
  // List 0 holds the block cursor; list r + 1 row r, cell by cell, each cell
  // in the order underline, overline, glyph, strikethrough.
  EXPECT_EQ(r.text_lines(),
            "L0 0,4 cursor_block c0c0c0ff a0 b2\n"
            "L1 0,0 'H' c0c0c0ff a0 b0\n"
            "L1 1,0 'i' c0c0c0ff a0 b0\n"
            "L1 2,0 'R' cc6666ff a0 b0\n"       // palette 1
            "L1 3,0 'B' bold d54e53ff a0 b0\n"  // bold palette 1 draws palette 9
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
  EXPECT_EQ(r.bg_lines(),
            "4,0 81a2beff\n"    // its palette background
            "5,0 c0c0c0ff\n"    // inverse: the foreground
            "6,1 c0c0c0ff\n"    // a full block over a background takes the foreground
            "7,1 c0c0c000\n");  // and without one draws nothing behind it
  EXPECT_EQ(r.uniforms.grid_size, (std::array<uint16_t, 2>{16, 5}));
  EXPECT_EQ(r.uniforms.cursor_pos, (std::array<uint16_t, 2>{0, 4}));
  EXPECT_FALSE(r.uniforms.cursor_wide);
  EXPECT_EQ(r.uniforms.cursor_color, (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));
  EXPECT_TRUE(r.cells.cells_rebuilt);
  EXPECT_EQ(r.cells.rows_rebuilt, 5u);
}

// The two cursor lists only.
std::string cursor_lines(TestRenderer& r) {
  std::string out;
  const auto& text = r.cells.contents().text;
  for (size_t l : {size_t(0), text.size() - 1})
    for (const auto& t : text[l]) out += "L" + std::to_string(l) + " " + r.describe(t) + "\n";
  return out;
}

// Row 0: 'a', a wide emoji over columns 1-2, 'b'; row 1: an inverse 'q'.
void cursor_screen(TestScreen& s) {
  s.feed(
      "a\xF0\x9F\x98\x80"
      "b\r\n\x1b[7mq\x1b[0m");
}

TEST(CellRebuild, CursorStylesGoToTheirListWithTheirSprite) {
  struct Case {
    CursorStyle style;
    const char* move;  // where the cursor goes
    const char* lines;
    std::array<uint16_t, 2> cursor_pos;
    bool cursor_wide;
  };
  const Case cases[] = {
      {CursorStyle::block, "\x1b[1;1H", "L0 0,0 cursor_block c0c0c0ff a0 b2\n", {0, 0}, false},
      {CursorStyle::block_hollow, "\x1b[1;1H", "L4 0,0 cursor_hollow c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
      {CursorStyle::bar, "\x1b[1;1H", "L4 0,0 cursor_bar c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
      {CursorStyle::underline, "\x1b[1;1H", "L4 0,0 cursor_underline c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
      {CursorStyle::lock, "\x1b[1;1H", "L4 0,0 lock c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
      // On a wide character: two cells wide at its column.
      {CursorStyle::block, "\x1b[1;2H", "L0 1,0 cursor_block w2 c0c0c0ff a0 b2\n", {1, 0}, true},
      {CursorStyle::bar, "\x1b[1;2H", "L4 1,0 cursor_bar w2 c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
      // On its right half: drawn from the column to the left.
      {CursorStyle::block, "\x1b[1;3H", "L0 1,0 cursor_block w2 c0c0c0ff a0 b2\n", {1, 0}, true},
      {CursorStyle::underline, "\x1b[1;3H", "L4 1,0 cursor_underline w2 c0c0c0ff a0 b2\n", {0xFFFF, 0xFFFF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TestScreen screen(10, 3);
    cursor_screen(screen);
    screen.feed(c.move);
    TestRenderer r;
    r.name_sprites();
    r.name_lock_cursor();
    ASSERT_TRUE(r.frame(screen, c.style));
    EXPECT_EQ(cursor_lines(r), c.lines);
    EXPECT_EQ(r.uniforms.cursor_pos, c.cursor_pos);
    EXPECT_EQ(r.uniforms.cursor_wide, c.cursor_wide);
  }
}

TEST(CellRebuild, CursorColoursAndOpacity) {
  TestScreen screen(10, 3);
  cursor_screen(screen);
  screen.feed("\x1b[2;1H");  // on the inverse 'q'
  TestRenderer r;
  r.name_sprites();
  r.config.cursor_opacity = 0.5;

  // No cursor colour anywhere: the default foreground; the text under a
  // block cursor: the default background.
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(cursor_lines(r), "L0 0,1 cursor_block c0c0c080 a0 b2\n");
  EXPECT_EQ(r.uniforms.cursor_color, (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));

  // Unfocused, the opacity does not apply.
  r.focused = false;
  ASSERT_TRUE(r.frame(screen, CursorStyle::block_hollow));
  EXPECT_EQ(cursor_lines(r), "L4 0,1 cursor_hollow c0c0c0ff a0 b2\n");

  // "cell-foreground" on an inverse cell is what the cell shows as its
  // foreground: its background, here the default one.
  r.focused = true;
  r.config.cursor_opacity = 1;
  r.config.cursor_color = config::TerminalColor{config::TerminalColor::Tag::cell_foreground, {}};
  r.config.cursor_text = config::TerminalColor{config::TerminalColor::Tag::cell_background, {}};
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(cursor_lines(r), "L0 0,1 cursor_block 102030ff a0 b2\n");
  EXPECT_EQ(r.uniforms.cursor_color, (std::array<uint8_t, 4>{0xC0, 0xC0, 0xC0, 0xFF}));

  // The program's cursor colour wins over the configured one.
  screen.feed("\x1b]12;#ff8000\x07");
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(cursor_lines(r), "L0 0,1 cursor_block ff8000ff a0 b2\n");

  // No style: no cursor at all.
  ASSERT_TRUE(r.frame(screen, std::nullopt));
  EXPECT_EQ(cursor_lines(r), "");
  EXPECT_EQ(r.uniforms.cursor_pos, (std::array<uint16_t, 2>{0xFFFF, 0xFFFF}));
}

std::vector<PreeditCodepoint> preedit_of(std::u32string_view text, bool wide = false) {
  std::vector<PreeditCodepoint> out;
  for (char32_t c : text) out.push_back({uint32_t(c), wide});
  return out;
}

// The lines of one list.
std::string list_lines(TestRenderer& r, size_t list) {
  std::string out;
  for (const auto& t : r.cells.contents().text[list]) out += r.describe(t) + "\n";
  return out;
}

TEST(CellRebuild, PreeditEndsAtTheLastColumnOverTheRowsOwnCells) {
  struct Case {
    std::u32string_view preedit;
    const char* lines;  // of row 0
  };
  const Case cases[] = {
      // Too wide for the two cells right of the cursor: it ends at the last
      // column and covers the cell left of the cursor.
      {U"abc",
       "0,0 '0' c0c0c0ff a0 b0\n1,0 '1' c0c0c0ff a0 b0\n2,0 '2' c0c0c0ff a0 b0\n3,0 '3' c0c0c0ff a0 b0\n"
       "4,0 '4' c0c0c0ff a0 b0\n5,0 '5' c0c0c0ff a0 b0\n6,0 '6' c0c0c0ff a0 b0\n"
       "7,0 'a' c0c0c0ff a0 b0\n7,0 underline c0c0c0ff a0 b0\n8,0 'b' c0c0c0ff a0 b0\n8,0 underline c0c0c0ff a0 b0\n"
       "9,0 'c' c0c0c0ff a0 b0\n9,0 underline c0c0c0ff a0 b0\n"},
      // Only the trailing codepoints that fit, and the one before them.
      {U"abcd",
       "0,0 '0' c0c0c0ff a0 b0\n1,0 '1' c0c0c0ff a0 b0\n2,0 '2' c0c0c0ff a0 b0\n3,0 '3' c0c0c0ff a0 b0\n"
       "4,0 '4' c0c0c0ff a0 b0\n5,0 '5' c0c0c0ff a0 b0\n6,0 '6' c0c0c0ff a0 b0\n"
       "7,0 'b' c0c0c0ff a0 b0\n7,0 underline c0c0c0ff a0 b0\n8,0 'c' c0c0c0ff a0 b0\n8,0 underline c0c0c0ff a0 b0\n"
       "9,0 'd' c0c0c0ff a0 b0\n9,0 underline c0c0c0ff a0 b0\n"},
      // Empty: the cursor's cell alone is left undrawn.
      {U"",
       "0,0 '0' c0c0c0ff a0 b0\n1,0 '1' c0c0c0ff a0 b0\n2,0 '2' c0c0c0ff a0 b0\n3,0 '3' c0c0c0ff a0 b0\n"
       "4,0 '4' c0c0c0ff a0 b0\n5,0 '5' c0c0c0ff a0 b0\n6,0 '6' c0c0c0ff a0 b0\n7,0 '7' c0c0c0ff a0 b0\n"
       "9,0 '9' c0c0c0ff a0 b0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lines).substr(0, 0) + std::to_string(c.preedit.size()));
    TestScreen screen(10, 2);
    screen.feed("0123456789\x1b[1;9H");
    TestRenderer r;
    for (char32_t ch : std::u32string_view(U"0123456789abcd")) r.name_codepoint(ch, std::string("'") + char(ch) + "'");
    r.name_sprites();
    const auto preedit = preedit_of(c.preedit);
    ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::span<const PreeditCodepoint>(preedit)));
    EXPECT_EQ(list_lines(r, 1), c.lines);
    // No cursor while composing.
    EXPECT_EQ(cursor_lines(r), "");
    EXPECT_EQ(r.uniforms.cursor_pos, (std::array<uint16_t, 2>{0xFFFF, 0xFFFF}));
    // The composition's cells show nothing of their own, not even a background.
    const auto& bg = r.cells.contents().bg_cells;
    const size_t first = c.preedit.empty() ? 8 : 7, last = c.preedit.empty() ? 8 : 9;
    for (size_t x = 0; x < 10; ++x) {
      if (x >= first && x <= last) {
        EXPECT_EQ(bg[x], shaders::CellBg{}) << x;
      } else {
        EXPECT_EQ(bg[x], (shaders::CellBg{0x10, 0x20, 0x30, 0})) << x;
      }
    }
  }
}

TEST(CellRebuild, WidePreeditIsUnderlinedOverBothCells) {
  TestScreen screen(10, 2);
  screen.feed("\x1b[1;3H");
  TestRenderer r;
  r.name_sprites();
  r.name_codepoint(0x1F600, "grin");
  const auto preedit = preedit_of(U"\U0001F600", true);
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::span<const PreeditCodepoint>(preedit)));
  // A glyph only the colour face has is read from the colour atlas.
  EXPECT_EQ(list_lines(r, 1), "2,0 grin c0c0c0ff a1 b0\n2,0 underline c0c0c0ff a0 b0\n3,0 underline c0c0c0ff a0 b0\n");
}

TEST(CellRebuild, PreeditOnACleanRowKeepsTheRowAsItWas) {
  TestScreen screen(10, 2);
  screen.feed("\x1b[1;9H");
  TestRenderer r;
  for (char32_t ch : std::u32string_view(U"abxy")) r.name_codepoint(ch, std::string("'") + char(ch) + "'");
  r.name_sprites();
  const auto ab = preedit_of(U"ab"), xy = preedit_of(U"xy");
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::span<const PreeditCodepoint>(ab)));
  const std::string first = list_lines(r, 1);
  EXPECT_EQ(first, "8,0 'a' c0c0c0ff a0 b0\n8,0 underline c0c0c0ff a0 b0\n"
                   "9,0 'b' c0c0c0ff a0 b0\n9,0 underline c0c0c0ff a0 b0\n");
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::span<const PreeditCodepoint>(xy)));
  EXPECT_EQ(r.cells.rows_rebuilt, 0u);
  EXPECT_EQ(list_lines(r, 1), first);
}

TEST(CellRebuild, OnlyChangedRowsAreRebuilt) {
  TestScreen screen(20, 10);
  for (int y = 0; y < 10; ++y) screen.feed(y == 9 ? "abcdefghijklmnopqrst" : "abcdefghijklmnopqrst\r\n");
  screen.feed("\x1b[4;5H");
  TestRenderer r;
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(r.cells.rows_rebuilt, 10u);
  const auto before = r.cells.contents().text;

  // One character printed: one row rebuilt, every other list untouched.
  screen.feed("Z");
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(r.cells.rows_rebuilt, 1u);
  const auto& after = r.cells.contents().text;
  for (size_t l = 1; l <= 10; ++l) {
    if (l == 4) continue;
    ASSERT_EQ(after[l].size(), before[l].size()) << l;
    EXPECT_EQ(std::memcmp(after[l].data(), before[l].data(), after[l].size() * sizeof(shaders::CellText)), 0) << l;
  }
  ASSERT_EQ(after[4].size(), 20u);
  EXPECT_EQ(after[4][4].grid_pos, (std::array<uint16_t, 2>{4, 3}));
  EXPECT_NE(after[4][4].glyph_pos, before[4][4].glyph_pos);  // 'Z', not 'e'

  // Nothing changed but the cursor's style: no row is rebuilt, the cursor
  // is drawn anew.
  r.cells.cells_rebuilt = false;
  ASSERT_TRUE(r.frame(screen, CursorStyle::bar));
  EXPECT_EQ(r.cells.rows_rebuilt, 0u);
  EXPECT_TRUE(r.cells.cells_rebuilt);
  EXPECT_TRUE(after[0].empty());
  ASSERT_EQ(after[11].size(), 1u);
  EXPECT_EQ(after[11][0].grid_pos, (std::array<uint16_t, 2>{5, 3}));
  EXPECT_EQ(r.uniforms.cursor_pos, (std::array<uint16_t, 2>{0xFFFF, 0xFFFF}));

  // Nothing changed at all: nothing new to draw.
  r.cells.cells_rebuilt = false;
  ASSERT_TRUE(r.frame(screen, CursorStyle::bar));
  EXPECT_EQ(r.cells.rows_rebuilt, 0u);
  EXPECT_FALSE(r.cells.cells_rebuilt);

  // A new grid size rebuilds every row.
  ASSERT_TRUE(screen.term.resize(20, 12));
  ASSERT_TRUE(r.frame(screen, CursorStyle::block));
  EXPECT_EQ(r.cells.rows_rebuilt, 12u);
  EXPECT_EQ(r.cells.contents().text.size(), 14u);
  EXPECT_EQ(r.cells.contents().bg_cells.size(), 240u);
  EXPECT_EQ(r.uniforms.grid_size, (std::array<uint16_t, 2>{20, 12}));
}

TEST(CellRebuild, PaddingExtendsFromTheEdgeRowsInExtendMode) {
  TestScreen screen(4, 3);
  screen.feed("\x1b[41mabcd\x1b[0m\r\n\r\n\x1b[42mxy\x1b[0mzw");
  TestRenderer r;
  r.config.window_padding_color = config::WindowPaddingColor::extend;
  ASSERT_TRUE(r.frame(screen));
  // The top row is all explicit red: up; the bottom row has plain cells: not down.
  EXPECT_EQ(r.uniforms.padding_extend, shaders::Uniforms::left | shaders::Uniforms::right | shaders::Uniforms::up);

  // The bottom row filled with colour: down as well; a top row with a
  // powerline separator gives up its bit.
  screen.feed("\x1b[3;3H\x1b[42mzw\x1b[1;2H\x1b[41m\xEE\x82\xB0\x1b[0m");
  ASSERT_TRUE(r.frame(screen));
  EXPECT_EQ(r.uniforms.padding_extend,
            shaders::Uniforms::left | shaders::Uniforms::right | shaders::Uniforms::down);

  // "extend-always" sets all four on a full rebuild and leaves them.
  TestRenderer always;
  always.config.window_padding_color = config::WindowPaddingColor::extend_always;
  ASSERT_TRUE(always.frame(screen));
  EXPECT_EQ(always.uniforms.padding_extend, 0xF);
  // "background" never touches them.
  TestRenderer background;
  ASSERT_TRUE(background.frame(screen));
  EXPECT_EQ(background.uniforms.padding_extend, 0);
}

TEST(CellRebuild, IconsSpreadOverAFreeRightNeighbour) {
  TestScreen screen(12, 3);
  // Row 0: home+space, home+letter, home+(empty), home+en space, home+home, home in the last column.
  screen.feed("\xEF\x80\x95 \xEF\x80\x95" "a\xEF\x80\x95\x1b[1;7H\xEF\x80\x95\xE2\x80\x82"
              "\xEF\x80\x95\xEF\x80\x95\x1b[1;12H\xEF\x80\x95");
  // Row 1: right of a powerline separator, only the right neighbour counts;
  // then an icon before a cell holding only a background colour.
  screen.feed("\x1b[2;1H\xEE\x82\xB0\xEF\x80\x95 \xEF\x80\x95\x1b[44m\x1b[X\x1b[0m");
  TestRenderer r;
  r.name_codepoint(0xF015, "home");
  r.name_codepoint('a', "'a'");
  r.name_codepoint(0xE0B0, "separator");
  r.name_codepoint(0xFFFD, "replacement");
  ASSERT_TRUE(r.frame(screen));
  EXPECT_EQ(list_lines(r, 1),
            "0,0 home c2 c0c0c0ff a0 b0\n"
            "2,0 home c0c0c0ff a0 b0\n"
            "3,0 'a' c0c0c0ff a0 b0\n"
            "4,0 home c2 c0c0c0ff a0 b0\n"
            "6,0 home c2 c0c0c0ff a0 b0\n"
            "7,0 replacement c0c0c0ff a0 b0\n"  // no embedded font has U+2002
            "8,0 home c0c0c0ff a0 b0\n"         // its right neighbour is an icon
            "9,0 home c0c0c0ff a0 b0\n"         // its left neighbour is one
            "11,0 home c0c0c0ff a0 b0\n");      // the last column
  EXPECT_EQ(list_lines(r, 2),
            "0,1 separator c0c0c0ff a0 b1\n"
            "1,1 home c2 c0c0c0ff a0 b0\n"
            "3,1 home c2 c0c0c0ff a0 b0\n");
}

TEST(CellRebuild, GlyphBearingsAreTheGlyphsOwnOffsets) {
  TestScreen screen(4, 1);
  screen.feed("H");
  TestRenderer r;
  ASSERT_TRUE(r.frame(screen));
  ASSERT_EQ(r.cells.contents().text[1].size(), 1u);
  const auto& t = r.cells.contents().text[1][0];
  font::Glyph::RenderOptions o;
  o.grid_metrics = r.grid->metrics;
  o.cell_width = 1;
  auto glyph = r.grid->render_codepoint('H', std::nullopt, o);
  ASSERT_TRUE(glyph.ok() && glyph.value());
  EXPECT_EQ(t.glyph_pos, (std::array<uint32_t, 2>{glyph.value()->glyph.atlas_x, glyph.value()->glyph.atlas_y}));
  EXPECT_EQ(t.bearings[0], glyph.value()->glyph.offset_x);
  EXPECT_EQ(t.bearings[1], glyph.value()->glyph.offset_y);
  EXPECT_GT(t.glyph_size[0], 0u);
}

// A combining mark lands where the shaper put it, on its base: a dot below
// under the letter, an acute over it (raised to a capital's height over
// 'X'), each centred on the letter.
TEST(CellRebuild, CombiningMarksSitOnTheirBaseWhereTheShaperPutThem) {
  struct Case {
    const char* text;
    bool above;
  };
  for (const Case& k : {Case{"x\xcc\xa3", false}, Case{"x\xcc\x81", true}, Case{"X\xcc\x81", true}}) {
    SCOPED_TRACE(k.text);
    TestScreen screen(4, 1);
    screen.feed(k.text);
    TestRenderer r;
    ASSERT_TRUE(r.frame(screen));
    const auto& row = r.cells.contents().text[1];
    ASSERT_EQ(row.size(), 2u);
    const auto& base = row[0];
    const auto& mark = row[1];
    EXPECT_EQ(mark.grid_pos, base.grid_pos);
    // Bearings: left edge from the cell's left, top edge up from its bottom.
    const double base_centre = base.bearings[0] + base.glyph_size[0] / 2.0;
    const double mark_centre = mark.bearings[0] + mark.glyph_size[0] / 2.0;
    EXPECT_NEAR(mark_centre, base_centre, 1.5);
    const int base_top = base.bearings[1], base_bottom = base.bearings[1] - int(base.glyph_size[1]);
    const int mark_top = mark.bearings[1], mark_bottom = mark.bearings[1] - int(mark.glyph_size[1]);
    if (k.above) {
      EXPECT_GE(mark_bottom, base_top);
    } else {
      EXPECT_LE(mark_top, base_bottom);
    }
  }
}

// Two diaereses stack: the shaper lifts the second over the first.
TEST(CellRebuild, StackedMarksKeepTheShapersOrder) {
  TestScreen screen(4, 1);
  screen.feed("x\xcc\x88\xcc\x88");
  TestRenderer r;
  ASSERT_TRUE(r.frame(screen));
  const auto& row = r.cells.contents().text[1];
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[1].glyph_pos, row[2].glyph_pos) << "the same glyph twice";
  EXPECT_GT(row[2].bearings[1], row[1].bearings[1]);
  EXPECT_EQ(row[2].bearings[0], row[1].bearings[0]);
}

TEST(CellRebuild, PreeditCodepointNoFontHasIsLoggedAndSkipped) {
  halvane::testing::LogCapture log;
  TestScreen screen(10, 1);
  TestRenderer r;
  r.name_sprites();
  r.name_codepoint('a', "'a'");
  r.name_codepoint('b', "'b'");
  const std::vector<PreeditCodepoint> preedit = {{'a', false}, {0x10FFFD, false}, {'b', false}};
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::span<const PreeditCodepoint>(preedit)));
  // The column of the missing one stays empty; the next one still follows it.
  EXPECT_EQ(list_lines(r, 1),
            "0,0 'a' c0c0c0ff a0 b0\n0,0 underline c0c0c0ff a0 b0\n"
            "2,0 'b' c0c0c0ff a0 b0\n2,0 underline c0c0c0ff a0 b0\n");
  EXPECT_TRUE(log.has("generic_renderer: failed to find font for preedit codepoint=10FFFD"));
}

}  // namespace
}  // namespace halvane::renderer
