#pragma once
// Test helpers for terminals: a terminal on real page memory, its active
// area as text, and text loaded into it by printing.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/formatter.h"
#include "terminal/terminal.h"

namespace halvane::terminal::testing {

struct TestTerminal {
  Terminal t;

  explicit TestTerminal(uint16_t cols = 10, uint16_t rows = 5, uint64_t scrollback = 10'000'000) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    const Status st = t.init(heap_allocator(), mmapPageAllocator(), o);
    EXPECT_TRUE(st);
  }
  Terminal* operator->() { return &t; }
  Screen& screen() { return t.screen(); }
};

// The pin of a cell of the whole screen (scrollback included).
inline PageList::Pin pinAt(const Screen& s, uint16_t x, uint32_t y) {
  auto p = s.page_list.pin(Point{Point::Tag::screen, {x, y}});
  EXPECT_TRUE(p.has_value()) << x << "," << y;
  return p.value_or(PageList::Pin{});
}

// One row's text: blanks as spaces, wide characters once, trailing blanks cut.
inline std::string rowText(const Page& page, const Row& row) {
  formatter::Options options;
  options.trim = true;
  formatter::PageFormatter f(page, options);
  f.start_y = static_cast<uint16_t>(&row - &page.getRow(0));
  f.end_y = f.start_y;
  formatter::StringWriter out;
  EXPECT_TRUE(f.formatWithState(out));
  return out.out;
}

// Rows of a frame joined by line feeds; trailing empty rows cut.
inline std::string frameText(const Screen& s, Point::Tag tag = Point::Tag::active) {
  const auto tl = s.page_list.pin(Point{tag, {0, 0}});
  const auto br = s.page_list.getBottomRight(tag);
  if (!tl || !br) return "";
  formatter::Options options;
  options.trim = true;
  formatter::ScreenFormatter f(s, options);
  f.selection = Selection::untracked(*tl, *br);
  formatter::StringWriter out;
  EXPECT_TRUE(f.format(out));
  // A last row of printed spaces still ends the row before it.
  while (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
  return out.out;
}

inline std::string screenText(Terminal& t) { return frameText(t.screen()); }

// Prints lines of text from the top-left; the cursor ends after the text.
inline void load(Terminal& t, std::string_view text) {
  t.setCursorPos(1, 1);
  ASSERT_TRUE(t.printString(text));
}

}  // namespace halvane::terminal::testing
