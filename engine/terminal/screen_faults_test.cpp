// Screen-state rules that a small slip breaks without any other test
// noticing: the reset of tab stops, the scrollback limit against an active
// area taller than a page, and blank continuation rows on reflow.
#include <gtest/gtest.h>

#include "terminal/page_list.h"
#include "terminal/page_list_test_support.h"
#include "terminal/terminal.h"
#include "terminal/terminal_test_support.h"

namespace halvane::terminal {
namespace {

using testing::growLabelled;
using testing::labelOf;
using testing::pageCount;
using testing::screenText;
using testing::TestTerminal;

constexpr uint64_t kBlock = 589824;

TEST(ScreenFaults, FullResetBringsBackTheDefaultTabStops) {
  TestTerminal t(40, 3);
  t->tabstops.clear();
  t->tabstops.set(3);
  t->fullReset();
  for (uint64_t col = 1; col < 40; ++col) EXPECT_EQ(t->tabstops.get(col), col % 8 == 0) << col;
}

// 1000 rows at 80 columns need two pages; the floor of the limit is three
// blocks. With the first page copied to a larger block, the limit is reached
// while the list holds fewer rows than the active area plus one page: the
// oldest page must stay.
TEST(ScreenFaults, ScrollbackLimitNeverPrunesIntoTheActiveArea) {
  PageList list;
  ASSERT_TRUE(list.init(heapAllocator(), mmapPageAllocator(), 80, 1000, 0));
  ASSERT_EQ(list.min_max_bytes, 3 * kBlock);
  testing::labelAll(list);
  ASSERT_TRUE(list.increaseCapacity(list.first, PageList::CapacityField::grapheme_bytes));
  ASSERT_GT(list.page_bytes, 2 * kBlock);
  uint32_t counter = 5000;
  growLabelled(list, 2 * 582 - 1000 + 1, counter);  // the second page fills, a third is needed
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(pageCount(list), 3u);
  EXPECT_EQ(list.total_rows, 2u * 582 + 1);
  EXPECT_EQ(labelOf(PageList::Pin{list.first, 0, 0, false}), 1u) << "the oldest row is gone";
  EXPECT_EQ(list.min_serial, 0u);
  EXPECT_TRUE(testing::pinsAreValid(list));
}

// A row left blank inside a soft-wrapped line (a shell's redraw erased it)
// is part of that line: it adds no line break when the line is laid out again.
TEST(ScreenFaults, ReflowAddsNoLineBreakForABlankContinuationRow) {
  TestTerminal t(10, 5);
  ASSERT_TRUE(t->printString("0123456789a"));
  const Page& page = t.screen().page_list.first->page;
  ASSERT_TRUE(page.getRow(1).wrapContinuation());
  t->eraseLine(Terminal::EraseLine::complete, false);
  ASSERT_TRUE(t->printString("\nnext"));
  ASSERT_TRUE(t->resize(20, 5));
  EXPECT_EQ(screenText(t.t), "0123456789next");
}

}  // namespace
}  // namespace halvane::terminal
