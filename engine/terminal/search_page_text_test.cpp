/*
 * Checks format_page_text first against strings written out by hand and then against a slower
 * second form. The first three tests load a short text into a small screen and look up the cells
 * of chosen bytes. The last prints random pieces into screens of several widths and compares each
 * page with CellByCell, which stores a coordinate per byte and so needs no runs.
 */
#include "terminal/search_page_text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/utf8_append.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal::search {
namespace {

using terminal::testing::TextScreen;

// Bytes 0 to 3 are `a  b`, byte 4 ends row 0, byte 5 ends the empty row 1 and byte 6 is `c`; the
// three blanks after `b` take no bytes.
TEST(PageText, EmptyRowsBecomeLineBreaksAndTrailingBlanksVanish) {
  TextScreen t(10, 5);
  terminal::testing::load(t, "a  b   \n\nc");
  PageText text;
  format_page_text(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "a  b\n\nc\n");
  EXPECT_EQ(text.cell_at(1), (Point::Coordinate{1, 0}));  // a blank between words keeps its cell
  EXPECT_EQ(text.cell_at(3), (Point::Coordinate{3, 0}));
  EXPECT_EQ(text.cell_at(5), (Point::Coordinate{0, 1}));  // the empty row's break
  EXPECT_EQ(text.cell_at(6), (Point::Coordinate{0, 2}));
}

// The first row fills all four columns, so bytes 2 and 3 are its blanks and byte 4, the `c`, is
// the first cell of row 1.
TEST(PageText, SoftWrappedRowsJoinAndCarryTheirBlanks) {
  TextScreen t(4, 5);
  terminal::testing::load(t, "ab  cd");  // "ab  " wraps onto "cd"
  PageText text;
  format_page_text(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "ab  cd\n");
  EXPECT_EQ(text.cell_at(4), (Point::Coordinate{0, 1}));
}

// The character is three bytes of UTF-8 but two columns wide, so `x` is byte 3 and stands in
// column 2.
TEST(PageText, EveryByteOfAWideCharacterMapsToItsCell) {
  TextScreen t(10, 5);
  terminal::testing::load(t, "\xe4\xb8\xad" "x");
  PageText text;
  format_page_text(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "\xe4\xb8\xad" "x\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text.cell_at(i), (Point::Coordinate{0, 0}));
  EXPECT_EQ(text.cell_at(3), (Point::Coordinate{2, 0}));
}

// The page text built a cell at a time with a coordinate per byte, as search
// once did: the reference the bulk form must agree with byte for byte.
struct CellByCell {
  // `cells[i]` belongs to `text[i]`, so whatever appends to one must append as many entries to the
  // other.
  std::string text;
  std::vector<Point::Coordinate> cells;

  explicit CellByCell(const Page& page) {
    // A space is not empty here: a row of spaces writes out the breaks owed so far, while a row of
    // empty cells only adds one to them.
    auto empty = [](const Cell& c) { return !c.holds_codepoint() || c.codepoint() == 0; };
    auto put = [&](uint32_t cp, Point::Coordinate at) {
      // Surrogates and values past U+10FFFF have no valid UTF-8 form, so U+FFFD stands in for
      // them.
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
      const size_t before = text.size();
      append_utf8(text, cp);
      cells.insert(cells.end(), text.size() - before, at);
    };
    // Line breaks owed but not yet written. Only a later row with content pays them, which is how
    // empty rows at the end vanish.
    uint32_t breaks = 0;
    std::vector<Point::Coordinate> blanks;
    for (uint16_t y = 0; y < page.size.rows; ++y) {
      const Row& row = page.get_row(y);
      const Cell* c = page.get_cells(row);
      bool all_empty = true;
      for (uint16_t x = 0; x < page.size.cols && all_empty; ++x) all_empty = empty(c[x]);
      if (all_empty) {
        ++breaks;
        continue;
      }
      Point::Coordinate at = cells.empty() ? Point::Coordinate{} : cells.back();
      // The first break takes the cell of the last byte written, each further one column 0 of the
      // row below: `a`, an empty row and `c` give (0,0) and (0,1).
      for (uint32_t i = 0; i < breaks; ++i) {
        if (i > 0) at = Point::Coordinate{0, at.y + 1};
        text.push_back('\n');
        cells.push_back(at);
      }
      breaks = row.wrap() ? 0 : 1;
      // Blanks held over from the row above count only when this row continues it; otherwise they
      // were trailing blanks.
      if (!row.wrap_continuation()) blanks.clear();
      for (uint16_t x = 0; x < page.size.cols; ++x) {
        if (c[x].wide() == Cell::Wide::spacer_tail || c[x].wide() == Cell::Wide::spacer_head) continue;
        if (empty(c[x]) || c[x].codepoint() == ' ') {
          blanks.push_back({x, y});
          continue;
        }
        for (const auto& b : blanks) put(' ', b);
        blanks.clear();
        put(c[x].codepoint(), {x, y});
        if (c[x].has_grapheme()) {
          if (const auto extra = page.lookup_grapheme(c[x])) {
            for (const uint32_t cp : *extra) put(cp, {x, y});
          }
        }
      }
    }
    // Breaks still owed are dropped here in favour of a single newline. The test for zero rows
    // comes first because `rows - 1` would name no row.
    if (page.size.rows == 0 || !page.get_row(page.size.rows - 1).wrap()) {
      text.push_back('\n');
      cells.push_back(cells.empty() ? Point::Coordinate{} : cells.back());
    }
  }
};

// Pages of mixed output: plain words, runs of spaces, wide characters at and
// across the right margin, grapheme clusters, accented letters, cells erased
// with a background colour, empty rows and soft wraps.
TEST(PageText, BulkFormAgreesWithTheCellByCellForm) {
  const char* pieces[] = {"word", " ", "   ", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "e\xcc\x81", "\xc3\x89t\xc3\xa9",
                          "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "x", "\n", "\n\n", "ab  cd"};
  // The seed fixes both the width, 7 to 19 columns, and the random sequence, and the trace names
  // it when a comparison fails.
  for (uint32_t seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TextScreen t(static_cast<uint16_t>(7 + seed % 13), 12, 0);
    for (int step = 0; step < 80; ++step) {
      const uint32_t what = random() % 16;
      if (what == 0) {
        // A stretch erased with a background colour, between or over text.
        ASSERT_TRUE(t.set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::bg_256, 4)));
        t.set_cursor_pos(static_cast<uint16_t>(random() % 12 + 1), static_cast<uint16_t>(random() % 8 + 1));
        t.erase_chars(static_cast<uint16_t>(random() % 4 + 1));
        ASSERT_TRUE(t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
      } else if (what == 1) {
        t.set_cursor_pos(static_cast<uint16_t>(random() % 12 + 1), static_cast<uint16_t>(random() % 20 + 1));
      } else {
        ASSERT_TRUE(t.print_string(pieces[random() % std::size(pieces)]));
      }
    }
    for (const auto* node = t.screen().page_list.first; node != nullptr; node = node->next) {
      const CellByCell reference(node->page);
      PageText text;
      format_page_text(node->page, text);
      // The texts must agree before the cells are compared: equal lengths keep index `i` inside
      // the reference's list.
      ASSERT_EQ(text.text, reference.text);
      for (size_t i = 0; i < text.text.size(); ++i) {
        ASSERT_EQ(text.cell_at(i), reference.cells[i]) << "byte " << i << " of " << text.text;
      }
    }
  }
}

}  // namespace
}  // namespace halvane::terminal::search
