/*
 * Drives a test terminal, copies it into a RenderState with update, and checks which rows,
 * colours, cursor fields and highlights the copy reports. The tests lower the dirty flags by hand
 * between steps, so that the next check sees just what the latest step raised. One test shares its
 * terminal with a printing thread, and a mutex keeps every print and every copy apart.
 */
#include "terminal/render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "terminal/testing/test_terminal.h"

namespace halvane::terminal::render {
namespace {

using testing::TestTerminal;
namespace m = modes::mode;

// Counts the rows flagged dirty and lowers each flag on the way, so a second call without an
// update in between gives 0. The state's own `dirty` is left to the caller.
int rebuilt_rows(RenderState& r) {
  int n = 0;
  for (auto& row : r.row_data) {
    if (row.dirty) ++n;
    row.dirty = false;
  }
  return n;
}

TEST(RenderTest, OnlyChangedRowsAreCopied) {
  TestTerminal t(10, 4);
  RenderState r;
  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(r.dirty, RenderState::Dirty::full);
  EXPECT_EQ(rebuilt_rows(r), 4);
  r.dirty = RenderState::Dirty::false_;

  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(rebuilt_rows(r), 0);
  EXPECT_EQ(r.dirty, RenderState::Dirty::false_);

  // Moving the cursor marks the row it leaves and the row it enters. An update takes up those
  // marks before the print, or the count below would include the row left behind. Positions count
  // from 1 here: (3, 1) is row_data[2], cell 0.
  t->set_cursor_pos(3, 1);
  ASSERT_TRUE(r.update(t.t));
  rebuilt_rows(r);
  r.dirty = RenderState::Dirty::false_;
  ASSERT_TRUE(t->print('x'));
  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(r.dirty, RenderState::Dirty::partial);
  // Read before rebuilt_rows, which lowers the flag.
  EXPECT_TRUE(r.row_data[2].dirty);
  EXPECT_EQ(rebuilt_rows(r), 1);
  EXPECT_EQ(r.row_data[2].cells[0].raw.codepoint(), static_cast<uint32_t>('x'));
  ASSERT_TRUE(r.cursor.viewport);
  EXPECT_EQ(r.cursor.viewport->y, 2);
}

TEST(RenderTest, ScreenSwitchAndViewportScrollForceAFullRebuild) {
  TestTerminal t(10, 3);
  ASSERT_TRUE(t->print_string("1\n2\n3\n4\n5"));
  RenderState r;
  ASSERT_TRUE(r.update(t.t));
  r.dirty = RenderState::Dirty::false_;
  // Five lines on three rows leave 3, 4 and 5 in view with the cursor on the last. One row up
  // shows 2, 3 and 4, so the cursor has no place in the viewport.
  t.screen().page_list.scroll(PageList::Scroll::delta_rows(-1));
  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(r.dirty, RenderState::Dirty::full);
  EXPECT_FALSE(r.cursor.viewport) << "the cursor's row scrolled out of view";
  r.dirty = RenderState::Dirty::false_;
  ASSERT_TRUE(t->switch_screen_mode(m::alt_screen_legacy, true));
  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(r.dirty, RenderState::Dirty::full);
  EXPECT_EQ(r.screen, ScreenKey::alternate);
}

TEST(RenderTest, ReverseVideoExchangesColoursAndWideTailIsReported) {
  TestTerminal t(10, 3);
  t->colors.background.default_ = RGB{1, 2, 3};
  t->colors.foreground.default_ = RGB{9, 9, 9};
  t->modes.set(m::reverse_colors, true);
  ASSERT_TRUE(t->print_string("\xe4\xb8\x80"));
  // The character printed fills columns 0 and 1, so column 1 is its second half.
  t.screen().cursor_horizontal(1);
  RenderState r;
  ASSERT_TRUE(r.update(t.t));
  EXPECT_EQ(r.colors.background, (RGB{9, 9, 9}));
  EXPECT_EQ(r.colors.foreground, (RGB{1, 2, 3}));
  ASSERT_TRUE(r.cursor.viewport);
  EXPECT_TRUE(r.cursor.viewport->wide_tail);
}

// The renderer copies under the mutex while another thread keeps printing;
// every copy must be whole (run under the sanitizers).
TEST(RenderTest, SnapshotWhilePrintingIsConsistent) {
  TestTerminal t(40, 10, 100'000);
  std::mutex mutex;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // A wide character and an e with a combining accent give the spacer and grapheme checks below
    // something to find.
    const char* text = "styled \xe4\xb8\x80 e\xcc\x81 text and more text ";
    for (int i = 0; i < 2000 && !stop; ++i) {
      std::lock_guard lock(mutex);
      ASSERT_TRUE(t->set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::fg_256, static_cast<uint8_t>(i))));
      ASSERT_TRUE(t->print_string(text));
    }
  });
  RenderState r;
  for (int frame = 0; frame < 300; ++frame) {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(r.update(t.t));
    ASSERT_EQ(r.row_data.size(), 10u);
    for (const auto& row : r.row_data) {
      ASSERT_EQ(row.cells.size(), 40u);
      for (size_t x = 0; x < row.cells.size(); ++x) {
        const auto& c = row.cells[x];
        if (c.raw.wide() == Cell::Wide::spacer_tail) {
          ASSERT_GT(x, 0u);
          ASSERT_EQ(row.cells[x - 1].raw.wide(), Cell::Wide::wide);
        }
        if (c.raw.style_id() != 0) {
          ASSERT_FALSE(c.style.is_default());
        }
        if (c.raw.has_grapheme()) {
          ASSERT_FALSE(c.grapheme.empty());
        }
      }
    }
  }
  // Set once the frame loop has let go of the mutex, so the writer can finish its pass, see the
  // flag and be joined.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace halvane::terminal::render

namespace halvane::terminal::render {
namespace {

TEST(RenderTest, AMatchOverThreeRowsHighlightsEachRowsPart) {
  TestTerminal t(10, 4);
  RenderState r;
  ASSERT_TRUE(r.update(t.t));
  r.dirty = RenderState::Dirty::false_;
  for (auto& row : r.row_data) row.dirty = false;
  highlight::Flattened match;
  // The chunk covers rows 1 up to but not including 4. On ten columns the match runs from column 6
  // to 9 in row 1, over all of row 2, and from 0 to 2 in row 3.
  match.chunks.push_back(highlight::Chunk{r.row_data[0].pin.node, 0, 1, 4});
  match.top_x = 6;
  match.bot_x = 2;
  ASSERT_TRUE(r.update_highlights_flattened(1, {match}));
  EXPECT_TRUE(r.row_data[0].highlights.empty());
  EXPECT_EQ(r.row_data[1].highlights, (std::vector<RenderState::Highlight>{{{6, 9}, 1}}));
  EXPECT_EQ(r.row_data[2].highlights, (std::vector<RenderState::Highlight>{{{0, 9}, 1}}));
  EXPECT_EQ(r.row_data[3].highlights, (std::vector<RenderState::Highlight>{{{0, 2}, 1}}));
  EXPECT_EQ(r.dirty, RenderState::Dirty::partial);
  r.clear_highlights();
  EXPECT_TRUE(r.row_data[1].highlights.empty());
}

}  // namespace
}  // namespace halvane::terminal::render
