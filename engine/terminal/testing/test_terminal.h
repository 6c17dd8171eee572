#pragma once
// Test helpers for terminals: a terminal on real page memory, its active
// area as text, and text loaded into it by printing (the screen helpers are
// in terminal/testing/screen_text.h).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/testing/screen_text.h"
#include "terminal/terminal.h"

namespace halvane::terminal::testing {

struct TestTerminal {
  Terminal t;

  explicit TestTerminal(uint16_t cols = 10, uint16_t rows = 5, uint64_t scrollback = 10'000'000) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    const Status st = t.init(heap_allocator(), mmap_page_allocator(), o);
    EXPECT_TRUE(st);
  }
  Terminal* operator->() { return &t; }
  Screen& screen() { return t.screen(); }
};

inline std::string screen_text(Terminal& t) { return frame_text(t.screen()); }

// Prints lines of text from the top-left; the cursor ends after the text.
inline void load(Terminal& t, std::string_view text) {
  t.set_cursor_pos(1, 1);
  ASSERT_TRUE(t.print_string(text));
}

}  // namespace halvane::terminal::testing
