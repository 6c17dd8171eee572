#include "terminal/search_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/testing/search_matches.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal::search {
namespace {

using terminal::testing::TextScreen;
using testing::absolute_row;
using testing::expect_ordered_matches;
using testing::match_text;
using testing::run_to_end;

std::unique_ptr<ScreenSearch> search_for(Screen& screen, std::string_view needle) {
  auto s = ScreenSearch::init(screen, needle);
  EXPECT_TRUE(s);
  return s ? std::move(*s) : nullptr;
}

void print_lines(TextScreen& t, int from, int to, const std::string& prefix) {
  for (int i = from; i < to; ++i) ASSERT_TRUE(t.print_string(prefix + std::to_string(i) + "\n"));
}

void fill_to_last_row_of_first_page(TextScreen& t) {
  const uint16_t capacity_rows = t.screen().page_list.first->page.capacity.rows;
  for (uint16_t i = 0; i + 1 < capacity_rows; ++i) ASSERT_TRUE(t.print_string("-\n"));
}

// The needle runs from the last row of the first page, soft-wrapped, into the
// first row of the second; found whether that row is still in the active area
// or has scrolled into the history.
TEST(ScreenSearch, FindsANeedleSplitAcrossASoftWrapAndAPageBoundary) {
  for (const int lines_after : {0, 30}) {
    TextScreen t(10, 5);
    fill_to_last_row_of_first_page(t);
    ASSERT_TRUE(t.print_string("xxxxxxxNEEDLE-yyy\n"));
    print_lines(t, 0, lines_after, "z");
    auto& list = t.screen().page_list;
    ASSERT_NE(list.first, list.last);
    auto s = search_for(t.screen(), "needle");
    run_to_end(*s);
    ASSERT_EQ(s->total(), 1u) << "lines after " << lines_after;
    const highlight::Flattened& m = *s->match(0);
    ASSERT_EQ(m.chunks.size(), 2u);
    EXPECT_EQ(m.chunks[0].node, list.first);
    EXPECT_EQ(m.chunks[0].start, list.first->page.size.rows - 1);
    EXPECT_EQ(m.chunks[1].start, 0);
    EXPECT_EQ(m.chunks[1].end, 1);
    EXPECT_EQ(m.top_x, 7);
    EXPECT_EQ(m.bot_x, 2);
    EXPECT_EQ(match_text(m), "NEEDLE");
    EXPECT_EQ(lines_after == 0 ? s->active_results.size() : s->history_results.size(), 1u);
  }
}

TEST(ScreenSearch, NumbersMatchesFromTheBottomUpAcrossHistoryAndActiveArea) {
  TextScreen t(40, 10);
  print_lines(t, 0, 3000, "line with a Hit number ");
  auto s = search_for(t.screen(), "hit");
  run_to_end(*s);
  EXPECT_EQ(s->total(), 3000u);
  EXPECT_GT(s->history_results.size(), 0u);
  EXPECT_GT(s->active_results.size(), 0u);
  expect_ordered_matches(*s, t.screen().page_list, "hit");
}

TEST(ScreenSearch, SelectNextWalksUpAndWrapsSelectPrevStartsAtTheTop) {
  TextScreen t(20, 3);
  print_lines(t, 0, 6, "hit ");
  auto s = search_for(t.screen(), "hit");
  run_to_end(*s);
  ASSERT_EQ(s->total(), 6u);
  const PageList& list = t.screen().page_list;
  auto row_of_selection = [&] {
    return absolute_row(list, s->selected->highlight.start->node, s->selected->highlight.start->y);
  };

  ASSERT_TRUE(*s->select_next());
  EXPECT_EQ(s->selected->index, 0u);
  EXPECT_EQ(row_of_selection(), 5u);
  for (uint64_t i = 1; i < 6; ++i) {
    ASSERT_TRUE(*s->select_next());
    EXPECT_EQ(s->selected->index, i);
    EXPECT_EQ(row_of_selection(), 5 - i);
  }
  ASSERT_TRUE(*s->select_next());
  EXPECT_EQ(s->selected->index, 0u);

  auto fresh = search_for(t.screen(), "hit");
  run_to_end(*fresh);
  ASSERT_TRUE(*fresh->select_prev());
  EXPECT_EQ(fresh->selected->index, 5u);
  EXPECT_EQ(absolute_row(list, fresh->selected->highlight.start->node, fresh->selected->highlight.start->y), 0u);
}

TEST(ScreenSearch, NoMatchesSelectsNothing) {
  TextScreen t(20, 3);
  print_lines(t, 0, 6, "line ");
  auto s = search_for(t.screen(), "hit");
  run_to_end(*s);
  EXPECT_FALSE(*s->select_next());
  EXPECT_FALSE(*s->select_prev());
  EXPECT_FALSE(s->selected);
}

// New output below the selected match moves its index up by the matches it
// brought, and the selection still covers the same cells.
TEST(ScreenSearch, SelectionKeepsItsMatchWhenOutputScrollsIn) {
  TextScreen t(30, 5);
  print_lines(t, 0, 2000, "hit ");
  auto s = search_for(t.screen(), "hit");
  run_to_end(*s);
  ASSERT_EQ(s->total(), 2000u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(*s->select_next());
  ASSERT_EQ(s->selected->index, 2u);
  const std::string before = match_text(*s->match(2));
  const PageList::Pin start = *s->selected->highlight.start;

  // A second search holds the top-most match, which lies in the history.
  auto top = search_for(t.screen(), "hit");
  run_to_end(*top);
  ASSERT_TRUE(*top->select_prev());
  ASSERT_EQ(top->selected->index, 1999u);
  ASSERT_GE(top->selected->index, top->active_results.size());
  const PageList::Pin top_start = *top->selected->highlight.start;

  // Enough new lines that the active area starts on a newer page.
  auto& list = t.screen().page_list;
  const PageList::Node* old_top = list.get_top_left(Point::Tag::active).node;
  int lines = 2000;
  while (list.get_top_left(Point::Tag::active).node == old_top || lines < 2100) {
    ASSERT_TRUE(t.print_string("hit " + std::to_string(lines++) + "\n"));
  }
  const uint64_t added = static_cast<uint64_t>(lines - 2000);
  ASSERT_TRUE(s->reload_active());
  run_to_end(*s);
  EXPECT_EQ(s->total(), 2000u + added);
  EXPECT_EQ(s->selected->index, 2u + added);
  EXPECT_EQ(*s->selected->highlight.start, start);
  EXPECT_EQ(match_text(*s->match(2 + added)), before);
  expect_ordered_matches(*s, t.screen().page_list, "hit");

  ASSERT_TRUE(top->reload_active());
  run_to_end(*top);
  EXPECT_EQ(top->total(), 2000u + added);
  EXPECT_EQ(top->selected->index, 1999u + added);
  EXPECT_EQ(*top->selected->highlight.start, top_start);
  expect_ordered_matches(*top, t.screen().page_list, "hit");
}

// With a small scrollback the selected top-most match's page is pruned; the
// next reload selects the top-most match that is left.
TEST(ScreenSearch, PrunedSelectionMovesToTheTopMostRemainingMatch) {
  TextScreen t(30, 5, 1);  // the smallest scrollback the list allows
  print_lines(t, 0, 400, "hit ");
  auto s = search_for(t.screen(), "hit");
  run_to_end(*s);
  ASSERT_TRUE(*s->select_prev());
  const uint64_t old_serial = s->selected->highlight.start->node->serial;
  const uint64_t pages_before = t.screen().page_list.next_serial;
  for (int i = 400; t.screen().page_list.min_serial <= old_serial; ++i) {
    ASSERT_TRUE(t.print_string("hit " + std::to_string(i) + "\n"));
    ASSERT_LT(i, 1'000'000) << "nothing was pruned";
  }
  EXPECT_GT(t.screen().page_list.next_serial, pages_before);
  ASSERT_TRUE(s->reload_active());
  s->prune_history();
  run_to_end(*s);
  ASSERT_TRUE(s->selected);
  EXPECT_FALSE(s->selected->highlight.start->garbage);
  EXPECT_EQ(s->selected->index, s->total() - 1);
  expect_ordered_matches(*s, t.screen().page_list, "hit");
}

TEST(ScreenSearch, AlternateScreenHasNoHistoryAndCompletesAfterTheActiveArea) {
  TextScreen t(20, 5);
  print_lines(t, 0, 50, "hit ");
  ASSERT_TRUE(t.switch_screen_mode(modes::mode::alt_screen_save_cursor_clear_enter, true));
  terminal::testing::load(t, "hit\nmiss\nhit hit");
  auto s = search_for(t.screen(), "HIT");
  EXPECT_FALSE(s->history);
  run_to_end(*s);
  EXPECT_EQ(s->total(), 3u);
  expect_ordered_matches(*s, t.screen().page_list, "hit");
}

// A search keeps pins in the screen; none of them may hold a blank bottom
// row, or shrinking the window would push the screen's text into the history.
TEST(ScreenSearch, AnOpenSearchLetsAShrinkTrimBlankRows) {
  TextScreen t(40, 35);
  terminal::testing::load(t, "one needle\nneedle two\nnothing\n");
  auto s = search_for(t.screen(), "needle");
  ASSERT_TRUE(s->history);
  run_to_end(*s);
  ASSERT_TRUE(t.resize(40, 23));
  EXPECT_EQ(terminal::testing::screen_text(t), "one needle\nneedle two\nnothing");
  EXPECT_EQ(t.screen().page_list.total_rows, 23u) << "blank rows became history";
  run_to_end(*s);
  EXPECT_EQ(s->total(), 2u);
}

}  // namespace
}  // namespace halvane::terminal::search
