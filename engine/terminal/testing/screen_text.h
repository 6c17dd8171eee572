#pragma once
// Test helpers for screens: the pin of a cell, and a row or a frame as text.

#include <gtest/gtest.h>

#include <string>

#include "terminal/formatter.h"
#include "terminal/screen.h"

namespace halvane::terminal::testing {

// The pin of a cell of the whole screen (scrollback included).
inline PageList::Pin pin_at(const Screen& s, uint16_t x, uint32_t y) {
  auto p = s.page_list.pin(Point{Point::Tag::screen, {x, y}});
  EXPECT_TRUE(p.has_value()) << x << "," << y;
  return p.value_or(PageList::Pin{});
}

// One row's text: blanks as spaces, wide characters once, trailing blanks cut.
inline std::string row_text(const Page& page, const Row& row) {
  formatter::Options options;
  options.trim = true;
  formatter::PageFormatter f(page, options);
  f.start_y = static_cast<uint16_t>(&row - &page.get_row(0));
  f.end_y = f.start_y;
  formatter::StringWriter out;
  EXPECT_TRUE(f.format_with_state(out));
  return out.out;
}

// Rows of a frame joined by line feeds; trailing empty rows cut. `unwrap`
// joins soft-wrapped rows into their logical lines.
inline std::string frame_text(const Screen& s, Point::Tag tag = Point::Tag::active, bool unwrap = false) {
  const auto tl = s.page_list.pin(Point{tag, {0, 0}});
  const auto br = s.page_list.get_bottom_right(tag);
  if (!tl || !br) return "";
  formatter::Options options;
  options.unwrap = unwrap;
  options.trim = true;
  formatter::ScreenFormatter f(s, options);
  f.selection = Selection::untracked(*tl, *br);
  formatter::StringWriter out;
  EXPECT_TRUE(f.format(out));
  // A last row of printed spaces still ends the row before it.
  while (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
  return out.out;
}

}  // namespace halvane::terminal::testing
