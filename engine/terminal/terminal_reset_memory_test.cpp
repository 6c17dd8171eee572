// What a full reset and the end of a terminal give back of their page
// memory, counted by the page allocator the terminal draws from.
#include <gtest/gtest.h>

#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "terminal/testing/page_fixtures.h"
#include "terminal/terminal.h"

namespace halvane::terminal {
namespace {

using testing::LivePageAllocator;

void flood(Terminal& t, int lines) {
  for (int i = 0; i < lines; ++i) ASSERT_TRUE(t.print_string("scrollback filling line\n"));
}

TEST(TerminalResetMemory, ResetsAndTheEndGiveThePagesBack) {
  constexpr uint64_t kPage = 0x90000;
  LivePageAllocator pages;
  {
    Terminal t;
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 3'000'000;
    ASSERT_TRUE(t.init(heap_allocator(), pages, o));
    const uint64_t fresh = pages.live;
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      ASSERT_NO_FATAL_FAILURE(flood(t, 4000));
      EXPECT_GE(pages.live, 4 * kPage);  // the scrollback reached its limit
      ASSERT_TRUE(t.switch_screen_mode(modes::mode::alt_screen_save_cursor_clear_enter, true));
      ASSERT_NO_FATAL_FAILURE(flood(t, 100));
      t.full_reset();
      // One page holds the active area; the rest, and the alternate screen, went back.
      EXPECT_EQ(pages.live, kPage);
      EXPECT_LE(pages.live, fresh);
    }
  }
  EXPECT_EQ(pages.live, 0u);
}

}  // namespace
}  // namespace halvane::terminal
