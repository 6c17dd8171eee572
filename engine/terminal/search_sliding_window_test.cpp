#include "terminal/search_sliding_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "terminal/testing/search_matches.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal::search {
namespace {

using terminal::testing::TextScreen;

std::vector<highlight::Flattened> all(SlidingWindow& w) {
  std::vector<highlight::Flattened> out;
  while (const highlight::Flattened* m = w.next()) out.push_back(*m);
  return out;
}

// Prints filler lines until the cursor is on the first page's last row.
void fill_to_last_row_of_first_page(TextScreen& t) {
  auto& list = t.screen().page_list;
  const uint16_t capacity_rows = list.first->page.capacity.rows;
  for (uint16_t i = 0; i + 1 < capacity_rows; ++i) ASSERT_TRUE(t.print_string("-\n"));
  ASSERT_EQ(list.first, list.last);
}

TEST(SlidingWindow, FindsOverlappingMatchesInOrder) {
  TextScreen t(10, 5);
  terminal::testing::load(t, "aaaa");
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
    TextScreen t(20, 5);
    terminal::testing::load(t, c.text);
    SlidingWindow w(Direction::forward, c.needle);
    ASSERT_TRUE(w.append(t.screen().page_list.first));
    EXPECT_EQ(all(w).size(), c.matches) << c.text << " / " << c.needle;
  }
}

TEST(SlidingWindow, MatchesAcrossASoftWrapButNotAHardLineEnd) {
  TextScreen t(10, 5);
  terminal::testing::load(t, "0123456789abcdef\n0123456789\nabcdef");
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
  TextScreen t(10, 5);
  terminal::testing::load(t, "a\xe4\xb8\xad" "b");  // a, a wide CJK character, b
  SlidingWindow w(Direction::forward, "\xe4\xb8\xad" "b");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  const auto found = all(w);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].top_x, 1);
  EXPECT_EQ(found[0].bot_x, 3);
}

TEST(SlidingWindow, MatchAcrossAPageBoundaryHasOneChunkPerPage) {
  TextScreen t(10, 5);
  fill_to_last_row_of_first_page(t);
  ASSERT_TRUE(t.print_string("abcdefghijklmno"));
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
  TextScreen t(10, 5);
  terminal::testing::load(t, "ab\nxx ab\nab");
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
  TextScreen t(10, 5);
  fill_to_last_row_of_first_page(t);
  ASSERT_TRUE(t.print_string("abcdefghijklmno"));
  auto& list = t.screen().page_list;
  SlidingWindow w(Direction::forward, "jklm");
  ASSERT_TRUE(w.append(list.last));
  ASSERT_TRUE(w.append(list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.page_count(), 1u);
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
  TextScreen t(10, 5);
  terminal::testing::load(t, "abc");
  SlidingWindow w(Direction::forward, "z");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.data_length(), 0u);
  EXPECT_EQ(w.page_count(), 0u);
}

// An empty needle would match before every byte; it matches nothing and the
// window moves on instead of reporting the same place again and again.
TEST(SlidingWindow, EmptyNeedleMatchesNothingAndEnds) {
  TextScreen t(10, 5);
  terminal::testing::load(t, "abc");
  SlidingWindow w(Direction::forward, "");
  ASSERT_TRUE(w.append(t.screen().page_list.first));
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.data_length(), 0u);
}

TEST(SlidingWindow, DropsTextItCanNoLongerMatch) {
  TextScreen t(10, 5);
  fill_to_last_row_of_first_page(t);
  ASSERT_TRUE(t.print_string("abcdefghijklmno"));
  auto& list = t.screen().page_list;
  SlidingWindow w(Direction::forward, "no");
  ASSERT_TRUE(w.append(list.first));
  ASSERT_TRUE(w.append(list.last));
  ASSERT_NE(w.next(), nullptr);
  EXPECT_EQ(w.page_count(), 1u);  // the match lies on the second page alone
  EXPECT_EQ(w.next(), nullptr);
}

// A match as the rows of the list and the columns of its first and last cell.
struct Where {
  uint64_t top_row = 0;
  uint16_t top_x = 0;
  uint64_t bot_row = 0;
  uint16_t bot_x = 0;
  bool operator==(const Where&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Where& w) {
  return os << "(" << w.top_row << "," << w.top_x << ")-(" << w.bot_row << "," << w.bot_x << ")";
}

// Every match of the needle over the whole list, top to bottom, the way the
// search feeds a window: oldest page first forward, newest first in reverse.
std::vector<Where> matches_of(const PageList& list, std::string_view needle, Direction d) {
  std::vector<PageList::Node*> pages;
  for (PageList::Node* n = list.first; n != nullptr; n = n->next) pages.push_back(n);
  if (d == Direction::reverse) std::reverse(pages.begin(), pages.end());
  SlidingWindow w(d, needle);
  std::vector<Where> out;
  for (PageList::Node* n : pages) {
    EXPECT_TRUE(w.append(n));
    while (const highlight::Flattened* m = w.next()) {
      const highlight::Chunk& first = m->chunks.front();
      const highlight::Chunk& last = m->chunks.back();
      out.push_back(Where{testing::absolute_row(list, first.node, first.start), m->top_x,
                          testing::absolute_row(list, last.node, static_cast<uint16_t>(last.end - 1)), m->bot_x});
    }
  }
  if (d == Direction::reverse) std::reverse(out.begin(), out.end());
  return out;
}

// Places where the cell of a byte is derived rather than stored: right after
// and inside wide characters and grapheme clusters, a wide character pushed
// to the next row, non-ASCII letters beside ASCII ones, and the first and
// last bytes of a page, line break included.
TEST(SlidingWindow, MatchesNextToWideCharactersGraphemesAndPageEnds) {
  auto print = [](std::string text) {
    return std::function<void(TextScreen&)>([text](TextScreen& t) { terminal::testing::load(t, text); });
  };
  // The first page's last row holds "zz ab", the second page's first "cd".
  auto at_page_end = [](TextScreen& t) {
    fill_to_last_row_of_first_page(t);
    ASSERT_TRUE(t.print_string("zz ab\ncd"));
    ASSERT_NE(t.screen().page_list.first, t.screen().page_list.last);
  };
  struct Case {
    const char* what;
    uint16_t cols;
    std::function<void(TextScreen&)> fill;
    const char* needle;
    std::vector<Where> expected;  // rows counted from the first page's top; R is the first page's rows
  };
  constexpr uint64_t R = 234;  // rows of a page 200 columns wide
  const Case cases[] = {
      {"after a wide character", 20, print("\xe4\xb8\xad" "ab"), "ab", {{0, 2, 0, 3}}},
      {"ending on a wide character", 20, print("x\xe4\xb8\xad" "y"), "x\xe4\xb8\xad", {{0, 0, 0, 1}}},
      {"after a grapheme cluster", 20, print("e\xcc\x81" "ab"), "ab", {{0, 1, 0, 2}}},
      {"inside a grapheme cluster", 20, print("e\xcc\x81" "ab"), "\xcc\x81" "a", {{0, 0, 0, 1}}},
      {"after a wide character with a combining mark", 20, print("\xe4\xb8\xad\xcc\x81" "ok"), "ok", {{0, 2, 0, 3}}},
      {"a wide character moved to the next row", 5, print("abcd\xe4\xb8\xad"), "d\xe4\xb8\xad", {{0, 3, 1, 0}}},
      {"a non-ASCII capital is not its small letter", 20, print("\xc3\x89T\xc3\xa9 t\xc3\x89"), "t\xc3\x89",
       {{0, 4, 0, 5}}},
      {"a small non-ASCII letter alone", 20, print("\xc3\x89T\xc3\xa9 t\xc3\x89"), "\xc3\xa9", {{0, 2, 0, 2}}},
      {"the last text of a page", 200, at_page_end, "AB", {{R - 1, 3, R - 1, 4}}},
      {"a line break at the end of a page", 200, at_page_end, "b\nc", {{R - 1, 4, R, 0}}},
      {"the first text of a page", 200, at_page_end, "cD", {{R, 0, R, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScreen t(c.cols, 5);
    c.fill(t);
    if (HasFatalFailure()) return;
    ASSERT_EQ(t.screen().page_list.first->page.capacity.rows == R, c.cols == 200);
    for (const Direction d : {Direction::forward, Direction::reverse}) {
      EXPECT_EQ(matches_of(t.screen().page_list, c.needle, d), c.expected)
          << (d == Direction::forward ? "forward" : "reverse");
    }
  }
}

TEST(SameNeedle, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(same_needle("Foo", "fOO"));
  EXPECT_FALSE(same_needle("foo", "fo"));
  EXPECT_FALSE(same_needle("\xc3\x89", "\xc3\xa9"));
}

}  // namespace
}  // namespace halvane::terminal::search
