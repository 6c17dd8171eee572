// What a cell's text draws beyond its glyph: concealed text draws nothing at
// all, and a variation selector picks the emoji or the text form.
#include <gtest/gtest.h>

#include "renderer/cell_rebuild.h"
#include "renderer/testing/cell_screen.h"

namespace halvane::renderer {
namespace {

using testing::TestRenderer;
using testing::TestScreen;

// SGR 8 hides the text and every decoration with it; the background stays.
TEST(CellPresentation, ConcealedTextDrawsNoDecorations) {
  const char* const kDecorated[] = {"4", "4:2", "4:3", "53", "9", "4;9;53", "4;58;2;255;0;0", "21"};
  for (const char* sgr : kDecorated) {
    SCOPED_TRACE(sgr);
    TestScreen screen(8, 2);
    screen.feed(std::string("\x1b[") + sgr + ";8;44mab\x1b[0m\x1b[2;1H");
    TestRenderer r;
    r.name_sprites();
    ASSERT_TRUE(r.frame(screen, CursorStyle::block));
    const auto& text = r.cells.contents().text;
    ASSERT_GE(text.size(), 2u);
    std::string row0;
    for (const auto& t : text[1]) row0 += r.describe(t) + "\n";
    EXPECT_EQ(row0, "");
    EXPECT_EQ(r.bg_lines(), "0,0 81a2beff\n1,0 81a2beff\n") << "the background still shows";
  }
}

// A concealed cell under a hovered link gets no link underline either.
TEST(CellPresentation, ConcealedLinkCellDrawsNoLinkUnderline) {
  TestScreen screen(8, 2);
  screen.feed("\x1b[8mab\x1b[0mcd\x1b[2;1H");
  TestRenderer r;
  r.name_sprites();
  LinkCells links;
  for (uint16_t x : {0, 1, 2}) links.insert({x, 0});
  ASSERT_TRUE(r.frame(screen, CursorStyle::block, std::nullopt, &links));
  std::string row0;
  for (const auto& t : r.cells.contents().text[1]) row0 += r.describe(t) + "\n";
  EXPECT_EQ(row0.find("0,0"), std::string::npos) << row0;
  EXPECT_EQ(row0.find("1,0"), std::string::npos) << row0;
  EXPECT_NE(row0.find("2,0 underline"), std::string::npos) << row0;
}

// U+2764 HEAVY BLACK HEART is text by default, U+26A1 HIGH VOLTAGE emoji by
// default: with VS16 each is the colour emoji, with VS15 the text glyph in
// the grey atlas, never the colour one.
TEST(CellPresentation, VariationSelectorsPickTheAtlas) {
  struct Case {
    const char* text;
    int atlas;
  };
  for (const Case& c : {Case{"\xe2\x9d\xa4\xef\xb8\x8f", 1}, Case{"\xe2\x9d\xa4\xef\xb8\x8e", 0},
                        Case{"\xe2\x9a\xa1", 1}, Case{"\xe2\x9a\xa1\xef\xb8\x8e", 0},
                        Case{"\xe2\x9a\xa1\xef\xb8\x8f", 1}}) {
    SCOPED_TRACE(c.text);
    TestScreen screen(6, 2);
    screen.feed(std::string(c.text) + "\x1b[2;1H");
    TestRenderer r;
    ASSERT_TRUE(r.frame(screen, CursorStyle::block));
    const auto& row = r.cells.contents().text[1];
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(int(row[0].atlas), c.atlas);
  }
}

}  // namespace
}  // namespace halvane::renderer
