#pragma once
// Test helpers for search: the text under a match read back from the pages,
// a match's rows counted from the top of the list, and a screen search run
// to the end the way the search thread runs it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/utf8_append.h"
#include "terminal/highlight.h"
#include "terminal/page_list.h"
#include "terminal/search_screen.h"

namespace halvane::terminal::search::testing {

// The cells a match covers, row by row; blanks as spaces. The caller holds
// the terminal mutex, if there is one.
inline std::string match_text(const highlight::Flattened& m) {
  std::string out;
  for (size_t k = 0; k < m.chunks.size(); ++k) {
    const highlight::Chunk& c = m.chunks[k];
    const Page& page = c.node->page;
    for (uint16_t y = c.start; y < c.end; ++y) {
      const bool first = k == 0 && y == c.start;
      const bool last = k + 1 == m.chunks.size() && y + 1 == c.end;
      const uint16_t x0 = first ? m.top_x : 0;
      const uint16_t x1 = last ? m.bot_x : static_cast<uint16_t>(page.size.cols - 1);
      const Cell* cells = page.get_cells(page.get_row(y));
      for (uint16_t x = x0; x <= x1 && x < page.size.cols; ++x) {
        if (cells[x].wide() == Cell::Wide::spacer_tail || cells[x].wide() == Cell::Wide::spacer_head) continue;
        const uint32_t cp = cells[x].holds_codepoint() ? cells[x].codepoint() : 0;
        append_utf8(out, cp == 0 ? ' ' : cp);
      }
    }
  }
  return out;
}

// The row of the list that a pin names, counted from the top.
inline uint64_t absolute_row(const PageList& list, const PageList::Node* node, uint16_t y) {
  uint64_t row = 0;
  for (const PageList::Node* n = list.first; n != nullptr && n != node; n = n->next) row += n->page.size.rows;
  return row + y;
}

// Whether every page of the match is still where the match was found.
inline bool still_there(const PageList& list, const highlight::Flattened& m) { return match_is_live(list, m); }

// Every index names a match above the one before it, the total is the sum of
// both lists, and every match covers the needle.
inline void expect_ordered_matches(const ScreenSearch& s, const PageList& list, std::string_view needle) {
  uint64_t previous_row = UINT64_MAX;
  uint16_t previous_x = UINT16_MAX;
  EXPECT_EQ(s.total(), s.active_results.size() + s.history_results.size());
  for (uint64_t i = 0; i < s.total(); ++i) {
    const highlight::Flattened* m = s.match(i);
    ASSERT_NE(m, nullptr);
    const uint64_t row = absolute_row(list, m->chunks.front().node, m->chunks.front().start);
    ASSERT_TRUE(row < previous_row || (row == previous_row && m->top_x < previous_x)) << "index " << i;
    previous_row = row;
    previous_x = m->top_x;
    ASSERT_TRUE(same_needle(match_text(*m), needle)) << "index " << i << ": " << match_text(*m);
  }
}

inline void run_to_end(ScreenSearch& s) {
  for (int guard = 0; s.state != ScreenSearch::State::complete; ++guard) {
    ASSERT_LT(guard, 10'000'000) << "the search does not end";
    switch (s.state) {
      case ScreenSearch::State::active: ASSERT_TRUE(s.tick_active()); break;
      case ScreenSearch::State::history: s.tick_history(); break;
      case ScreenSearch::State::history_feed: ASSERT_TRUE(s.feed_history()); break;
      case ScreenSearch::State::complete: break;
    }
  }
}

}  // namespace halvane::terminal::search::testing
