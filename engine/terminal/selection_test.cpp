/*
 * Checks the selection type itself: the order and corners of its ends, which cells and row parts
 * it covers, equality, and tracked ends under scrolling. Selections are built straight from pins
 * on a screen that is often blank, since the geometry depends on positions and not on text.
 */
#include "terminal/selection.h"

#include <gtest/gtest.h>

#include "terminal/testing/text_screen.h"

namespace halvane::terminal {
namespace {

using testing::TextScreen;
using Order = Selection::Order;

constexpr auto at = testing::pin_at;

// Row comes before column here, while the cases below give column before row.
struct Corners {
  uint64_t tl_row;
  uint16_t tl_col;
  uint64_t br_row;
  uint16_t br_col;
};

// An ordinary selection takes its corners from reading order, so (10,2) to (3,4) keeps column 10
// at the top. A rectangle takes the smaller and larger column separately: (10,2) to (3,5) has its
// corners at (3,2) and (10,5), neither of which is an end.
TEST(SelectionTest, OrderAndCornersTable) {
  TextScreen tt(80, 24);
  Screen& s = tt.screen();
  struct Case {
    uint16_t sx;
    uint32_t sy;
    uint16_t ex;
    uint32_t ey;
    bool rect;
    Order order;
    Corners corners;
  } cases[] = {
      {4, 3, 4, 3, false, Order::forward, {3, 4, 3, 4}},
      {10, 5, 3, 2, true, Order::reverse, {2, 3, 5, 10}},
      {10, 5, 10, 2, true, Order::reverse, {2, 10, 5, 10}},
      {10, 2, 3, 5, true, Order::start_top_right, {2, 3, 5, 10}},
      {3, 5, 10, 2, true, Order::start_bottom_left, {2, 3, 5, 10}},
      {10, 2, 3, 4, false, Order::forward, {2, 10, 4, 3}},
      {3, 4, 10, 2, false, Order::reverse, {2, 10, 4, 3}},
      {9, 4, 2, 4, false, Order::reverse, {4, 2, 4, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sx << "," << c.sy << " -> " << c.ex << "," << c.ey);
    const auto sel = Selection::untracked(at(s, c.sx, c.sy), at(s, c.ex, c.ey), c.rect);
    EXPECT_EQ(sel.order(s), c.order);
    const auto tl = Selection::position(s, sel.top_left(s));
    const auto br = Selection::position(s, sel.bottom_right(s));
    EXPECT_EQ(tl.row, c.corners.tl_row);
    EXPECT_EQ(tl.col, c.corners.tl_col);
    EXPECT_EQ(br.row, c.corners.br_row);
    EXPECT_EQ(br.col, c.corners.br_col);
  }
}

TEST(SelectionTest, ContainsOrdinaryAndRectangle) {
  TextScreen tt(80, 24);
  Screen& s = tt.screen();
  // Covers row 2 from column 10 on, all of row 3, and row 4 up to column 3.
  auto sel = Selection::untracked(at(s, 10, 2), at(s, 3, 4));
  EXPECT_TRUE(sel.contains(s, at(s, 0, 3)));
  EXPECT_TRUE(sel.contains(s, at(s, 79, 2)));
  EXPECT_FALSE(sel.contains(s, at(s, 9, 2)));
  EXPECT_FALSE(sel.contains(s, at(s, 4, 4)));
  // Both ends are selected cells.
  EXPECT_TRUE(sel.contains(s, at(s, 10, 2)));
  EXPECT_TRUE(sel.contains(s, at(s, 3, 4)));
  EXPECT_FALSE(sel.contains(s, at(s, 0, 5)));
  // The same ends now bound columns 3 to 10 on each row, so column 11 of row 3 drops out.
  sel.rectangle = true;
  EXPECT_TRUE(sel.contains(s, at(s, 5, 3)));
  EXPECT_FALSE(sel.contains(s, at(s, 11, 3)));
}

TEST(SelectionTest, EqualityIgnoresTrackingButNotRectangle) {
  TextScreen tt(20, 5);
  Screen& s = tt.screen();
  auto a = Selection::untracked(at(s, 1, 1), at(s, 5, 2));
  // These pins are separate objects at the same cells as those of a, so equality has to compare
  // places and not pointers.
  auto* ts = *s.page_list.track_pin(at(s, 1, 1));
  auto* te = *s.page_list.track_pin(at(s, 5, 2));
  Selection b{Selection::Tracked{ts, te}, false};
  EXPECT_TRUE(Selection::eql(a, b));
  b.rectangle = true;
  EXPECT_FALSE(Selection::eql(a, b));
  s.page_list.untrack_pin(ts);
  s.page_list.untrack_pin(te);
}

TEST(SelectionTest, ContainedRowCached) {
  TextScreen tt(20, 6);
  Screen& s = tt.screen();
  const auto sel = Selection::untracked(at(s, 4, 1), at(s, 7, 3));
  const auto tl = sel.top_left(s);
  const auto br = sel.bottom_right(s);
  const auto tlp = Selection::position(s, tl);
  const auto brp = Selection::position(s, br);
  // The corners and their positions are worked out once and reused; only the pin and position of
  // the row change from call to call.
  auto row = [&](uint32_t y) {
    const auto p = at(s, 0, y);
    return sel.contained_row_cached(s, tl, br, p, tlp, brp, Selection::position(s, p));
  };
  EXPECT_FALSE(row(0).has_value());
  EXPECT_FALSE(row(4).has_value());
  const auto first = row(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->start().x, 4);
  EXPECT_EQ(first->end().x, 19);
  const auto middle = row(2);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->start().x, 0);
  EXPECT_EQ(middle->end().x, 19);
  const auto last = row(3);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->start().x, 0);
  EXPECT_EQ(last->end().x, 7);
}

// A tracked selection keeps naming the same text while output scrolls it up.
TEST(SelectionTest, TrackedSelectionFollowsScrolledText) {
  TextScreen tt(10, 3);
  Screen& s = tt.screen();
  tt.set_cursor_pos(2, 1);
  ASSERT_TRUE(tt.print_string("hello"));
  // Moves the cursor to the last row, so that each index below scrolls the screen.
  tt.set_cursor_pos(3, 1);
  auto* ts = *s.page_list.track_pin(at(s, 0, 1));
  auto* te = *s.page_list.track_pin(at(s, 4, 1));
  const Selection sel{Selection::Tracked{ts, te}, false};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tt.index());
  const auto p = Selection::position(s, sel.start());
  EXPECT_EQ(p.row, 1u);  // scrollback keeps the rows above
  EXPECT_EQ(testing::row_text(sel.start().node->page, sel.start().row()), "hello");
  EXPECT_EQ(sel.end().x, 4);
  s.page_list.untrack_pin(ts);
  s.page_list.untrack_pin(te);
}

}  // namespace
}  // namespace halvane::terminal
