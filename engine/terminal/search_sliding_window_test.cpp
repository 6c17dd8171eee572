#include "terminal/search_sliding_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal_test_support.h"

namespace halvane::terminal::search {
namespace {

using testing::TestTerminal;

std::vector<highlight::Flattened> all(SlidingWindow& w) {
  std::vector<highlight::Flattened> out;
  while (const highlight::Flattened* m = w.next()) out.push_back(*m);
  return out;
}

// Prints filler lines until the cursor is on the first page's last row.
void fillToLastRowOfFirstPage(TestTerminal& t) {
  auto& list = t.screen().page_list;
  const uint16_t capacity_rows = list.first->page.capacity.rows;
  for (uint16_t i = 0; i + 1 < capacity_rows; ++i) ASSERT_TRUE(t->printString("-\n"));
  ASSERT_EQ(list.first, list.last);
}

TEST(SlidingWindow, FindsOverlappingMatchesInOrder) {
  TestTerminal t(10, 5);
  testing::load(t.t, "aaaa");
  SlidingWindow w(Direction::forward, "aa");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 3u);
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].top_x, i);
    EXPECT_EQ(found[i].bot_x, i + 1);
    ASSERT_EQ(found[i].chunks.size(), 1u);
    EXPECT_EQ(found[i].chunks[0].start, 0);
    EXPECT_EQ(found[i].chunks[0].end, 1);
  }
}

TEST(SlidingWindow, IgnoresCaseOfAsciiLettersOnly) {
  struct Case {
    const char* text;
    const char* needle;
    size_t matches;
  };
  const Case cases[] = {
      {"Hello hELLO", "HeLLo", 2},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", 1},  // "Été": the small é only
      {"a-b A-B", "a-B", 2},
      {"abc", "abcd", 0},
  };
  for (const Case& c : cases) {
    TestTerminal t(20, 5);
    testing::load(t.t, c.text);
    SlidingWindow w(Direction::forward, c.needle);
    ASSERT_TRUE(w.append(t.screen().page_list.first));
    EXPECT_EQ(all(w).size(), c.matches) << c.text << " / " << c.needle;
  }
}

TEST(SlidingWindow, MatchesAcrossASoftWrapButNotAHardLineEnd) {
  TestTerminal t(10, 5);
  testing::load(t.t, "0123456789abcdef\n0123456789\nabcdef");
  SlidingWindow w(Direction::forward, "89AB");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].chunks.size(), 1u);
  EXPECT_EQ(found[0].chunks[0].start, 0);
  EXPECT_EQ(found[0].chunks[0].end, 2);
  EXPECT_EQ(found[0].top_x, 8);
  EXPECT_EQ(found[0].bot_x, 1);
}

TEST(SlidingWindow, WideCharactersMapEveryByteToTheirCell) {
  TestTerminal t(10, 5);
  testing::load(t.t, "a\xe4\xb8\xad" "b");  // a, a wide CJK character, b
  SlidingWindow w(Direction::forward, "\xe4\xb8\xad" "b");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].top_x, 1);
  EXPECT_EQ(found[0].bot_x, 3);
}

TEST(SlidingWindow, MatchAcrossAPageBoundaryHasOneChunkPerPage) {
  TestTerminal t(10, 5);
  fillToLastRowOfFirstPage(t);
  ASSERT_TRUE(t->printString("abcdefghijklmno"));
  auto& list = t.screen().page_list;
  ASSERT_NE(list.first, list.last);
  const uint16_t first_rows = list.first->page.size.rows;

  for (const Direction d : {Direction::forward, Direction::reverse}) {
    SlidingWindow w(d, "hijklm");
    if (d == Direction::forward) {
      ASSERT_TRUE(w.append(list.first));
      ASSERT_TRUE(w.append(list.last));
    } else {
      ASSERT_TRUE(w.append(list.last));
      ASSERT_TRUE(w.append(list.first));
    }
    const auto found = all(w);
    ASSERT_EQ(found.size(), 1u);
    const auto& m = found[0];
    ASSERT_EQ(m.chunks.size(), 2u);
    EXPECT_EQ(m.chunks[0].node, list.first);
    EXPECT_EQ(m.chunks[0].start, first_rows - 1);
    EXPECT_EQ(m.chunks[0].end, first_rows);
    EXPECT_EQ(m.chunks[1].node, list.last);
    EXPECT_EQ(m.chunks[1].start, 0);
    EXPECT_EQ(m.chunks[1].end, 1);
    EXPECT_EQ(m.top_x, 7);
    EXPECT_EQ(m.bot_x, 2);
  }
}

TEST(SlidingWindow, ReverseWindowFindsMatchesBottomUp) {
  TestTerminal t(10, 5);
  testing::load(t.t, "ab\nxx ab\nab");
  SlidingWindow w(Direction::reverse, "ab");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].chunks[0].start, 2);
  EXPECT_EQ(found[1].chunks[0].start, 1);
  EXPECT_EQ(found[1].top_x, 3);
  EXPECT_EQ(found[1].bot_x, 4);
  EXPECT_EQ(found[2].chunks[0].start, 0);
  for (const auto& m : found) EXPECT_EQ(m.chunks[0].end, m.chunks[0].start + 1);
}

// The short second page is appended, then the long first page; when the
// search has let the short one go, appending it again fills the freed space at
// the start of the ring's storage, so the text runs across the wrap point.
TEST(SlidingWindow, FindsAMatchAcrossTheStorageWrapPoint) {
  TestTerminal t(10, 5);
  fillToLastRowOfFirstPage(t);
  ASSERT_TRUE(t->printString("abcdefghijklmno"));
  auto& list = t.screen().page_list;
  SlidingWindow w(Direction::forward, "jklm");
  ASSERT_TRUE(w.append(list.last));
  ASSERT_TRUE(w.append(list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.pageCount(), 1u);
  ASSERT_TRUE(w.append(list.last));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].chunks.size(), 2u);
  EXPECT_EQ(found[0].chunks[0].node, list.first);
  EXPECT_EQ(found[0].chunks[1].node, list.last);
  EXPECT_EQ(found[0].top_x, 9);
  EXPECT_EQ(found[0].bot_x, 2);
}

TEST(SlidingWindow, OneByteNeedleWithoutMatchEmptiesTheWindow) {
  TestTerminal t(10, 5);
  testing::load(t.t, "abc");
  SlidingWindow w(Direction::forward, "z");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.dataLength(), 0u);
  EXPECT_EQ(w.pageCount(), 0u);
}

// An empty needle would match before every byte; it matches nothing and the
// window moves on instead of reporting the same place again and again.
TEST(SlidingWindow, EmptyNeedleMatchesNothingAndEnds) {
  TestTerminal t(10, 5);
  testing::load(t.t, "abc");
  SlidingWindow w(Direction::forward, "");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.dataLength(), 0u);
}

TEST(SlidingWindow, DropsTextItCanNoLongerMatch) {
  TestTerminal t(10, 5);
  fillToLastRowOfFirstPage(t);
  ASSERT_TRUE(t->printString("abcdefghijklmno"));
  auto& list = t.screen().page_list;
  SlidingWindow w(Direction::forward, "no");
  ASSERT_TRUE(w.append(list.first));
  ASSERT_TRUE(w.append(list.last));
  ASSERT_NE(w.next(), nullptr);
  EXPECT_EQ(w.pageCount(), 1u);  // the match lies on the second page alone
  EXPECT_EQ(w.next(), nullptr);
}

TEST(SameNeedle, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(sameNeedle("Foo", "fOO"));
  EXPECT_FALSE(sameNeedle("foo", "fo"));
  EXPECT_FALSE(sameNeedle("\xc3\x89", "\xc3\xa9"));
}

}  // namespace
}  // namespace halvane::terminal::search
