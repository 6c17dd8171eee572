#include "terminal/search_page_text.h"

#include <gtest/gtest.h>

#include "terminal/terminal_test_support.h"

namespace halvane::terminal::search {
namespace {

using terminal::testing::TestTerminal;

TEST(PageText, EmptyRowsBecomeLineBreaksAndTrailingBlanksVanish) {
  TestTerminal t(10, 5);
  terminal::testing::load(t.t, "a  b   \n\nc");
  PageText text;
  formatPageText(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "a  b\n\nc\n");
  ASSERT_EQ(text.cells.size(), text.text.size());
  EXPECT_EQ(text.cells[1], (Point::Coordinate{1, 0}));  // a blank between words keeps its cell
  EXPECT_EQ(text.cells[3], (Point::Coordinate{3, 0}));
  EXPECT_EQ(text.cells[5], (Point::Coordinate{0, 1}));  // the empty row's break
  EXPECT_EQ(text.cells[6], (Point::Coordinate{0, 2}));
}

TEST(PageText, SoftWrappedRowsJoinAndCarryTheirBlanks) {
  TestTerminal t(4, 5);
  terminal::testing::load(t.t, "ab  cd");  // "ab  " wraps onto "cd"
  PageText text;
  formatPageText(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "ab  cd\n");
  EXPECT_EQ(text.cells[4], (Point::Coordinate{0, 1}));
}

TEST(PageText, EveryByteOfAWideCharacterMapsToItsCell) {
  TestTerminal t(10, 5);
  terminal::testing::load(t.t, "\xe4\xb8\xad" "x");
  PageText text;
  formatPageText(t.screen().page_list.first->page, text);
  EXPECT_EQ(text.text, "\xe4\xb8\xad" "x\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text.cells[i], (Point::Coordinate{0, 0}));
  EXPECT_EQ(text.cells[3], (Point::Coordinate{2, 0}));
}

}  // namespace
}  // namespace halvane::terminal::search
