// A letter followed by a flood of combining marks: the cell keeps a bounded
// cluster, so the marks cost the same each whatever came before.
#include <gtest/gtest.h>

#include "terminal/testing/test_terminal.h"
#include "terminal/unicode.h"

namespace halvane::terminal {
namespace {

using testing::TestTerminal;

struct Flooded {
  size_t extra = 0;
  uint32_t grapheme_bytes = 0;
};

Flooded flood(uint32_t marks, bool clustering) {
  TestTerminal term(20, 4);
  term->modes.set(modes::mode::grapheme_cluster, clustering);
  EXPECT_TRUE(term->print('e'));
  for (uint32_t i = 0; i < marks; ++i) EXPECT_TRUE(term->print(0x301));
  EXPECT_TRUE(term->print('f'));
  const Screen& s = term.screen();
  const auto pin = testing::pin_at(s, 0, 0);
  const Page& page = pin.node->page;
  const Cell& cell = page.get_cells(pin.row())[0];
  const auto cps = page.lookup_grapheme(cell);
  EXPECT_EQ(page.get_cells(pin.row())[1].codepoint(), uint32_t{'f'});
  return {cps ? cps->size() : 0, page.capacity.grapheme_bytes};
}

TEST(TerminalCombining, MarksPastTheLimitAreDroppedAndGrowNothing) {
  for (const bool clustering : {false, true}) {
    SCOPED_TRACE(clustering ? "clustering" : "plain");
    const Flooded small = flood(5000, clustering);
    const Flooded large = flood(10000, clustering);
    EXPECT_EQ(small.extra, Page::kMaxGraphemeExtra);
    EXPECT_EQ(large.extra, Page::kMaxGraphemeExtra);
    // Twice the marks: no larger page, no more kept.
    EXPECT_EQ(large.grapheme_bytes, small.grapheme_bytes);
  }
}

// Marks and joiners are found to extend a cluster without walking it: that
// holds only if nothing before them, in any state, makes a boundary.
TEST(TerminalCombining, WhatJoinsAnyClusterNeverBreaks) {
  const uint32_t samples[] = {'a', 0x301, 0x200D, 0x200C, 0x1F3FB, 0x1F1E6, 0x1F600, 0x1100, 0x1161, 0x11A8, 0xAC00,
                              0x0915, 0x094D, 0x0903, 0x0600, 0xFE0F, 0x2764, 0x4E2D};
  int joining = 0;
  for (const uint32_t next : samples) {
    if (!unicode::grapheme::joins_any_cluster(next)) continue;
    ++joining;
    for (const uint32_t previous : samples) {
      for (uint8_t state = 0; state < 8; ++state) {
        uint8_t s = state;
        EXPECT_FALSE(unicode::grapheme::grapheme_break(previous, next, s)) << std::hex << previous << " " << next;
      }
    }
  }
  EXPECT_TRUE(unicode::grapheme::joins_any_cluster(0x301));
  EXPECT_TRUE(unicode::grapheme::joins_any_cluster(0x200D));
  EXPECT_FALSE(unicode::grapheme::joins_any_cluster('a'));
  EXPECT_FALSE(unicode::grapheme::joins_any_cluster(0x1F1E6));
  EXPECT_GE(joining, 5);
}

}  // namespace
}  // namespace halvane::terminal
