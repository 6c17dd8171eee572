#pragma once
// Test helpers for terminals: a terminal on real page memory, its active
// area as text, and text loaded into it by printing.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/utf8_append.h"
#include "terminal/terminal.h"

namespace halvane::terminal::testing {

struct TestTerminal {
  Terminal t;

  explicit TestTerminal(uint16_t cols = 10, uint16_t rows = 5, uint64_t scrollback = 10'000'000) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    const Status st = t.init(heapAllocator(), mmapPageAllocator(), o);
    EXPECT_TRUE(st);
  }
  Terminal* operator->() { return &t; }
  Screen& screen() { return t.screen(); }
};

// One row's text: blanks as spaces, wide characters once, trailing blanks cut.
inline std::string rowText(const Page& page, const Row& row) {
  std::string out;
  const Cell* cs = page.getCells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    const Cell& c = cs[x];
    if (c.wide() == Cell::Wide::spacer_tail) continue;
    const uint32_t cp = c.holdsCodepoint() ? c.codepoint() : 0;
    if (cp == 0) {
      out += ' ';
      continue;
    }
    append_utf8(out, cp);
    if (c.hasGrapheme()) {
      if (const auto extra = page.lookupGrapheme(c)) {
        for (const uint32_t e : *extra) append_utf8(out, e);
      }
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Rows of a frame joined by line feeds; trailing empty rows cut.
inline std::string frameText(const Screen& s, Point::Tag tag = Point::Tag::active) {
  std::string out;
  auto it = s.page_list.rowIterator(PageList::Direction::down, Point{tag, {0, 0}}, std::nullopt);
  bool first = true;
  while (const auto row = it.next()) {
    if (!first) out += '\n';
    first = false;
    out += rowText(row->node->page, row->row());
  }
  while (!out.empty() && (out.back() == '\n')) out.pop_back();
  return out;
}

inline std::string screenText(Terminal& t) { return frameText(t.screen()); }

// Prints lines of text from the top-left; the cursor ends after the text.
inline void load(Terminal& t, std::string_view text) {
  t.setCursorPos(1, 1);
  ASSERT_TRUE(t.printString(text));
}

}  // namespace halvane::terminal::testing
