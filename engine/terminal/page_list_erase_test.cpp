/*
 * Checks erasing, bounded row deletion, clearing by scrolling and viewport movement on real page
 * lists. Most tests build a list whose rows carry the labels 1, 2, and so on from the top, so a
 * label shows which original row now stands at a place, and 0 shows a blank one. Lists of more
 * than 582 rows at 80 columns span several pages, which brings in the paths that cross page
 * boundaries. Tracked pins are checked next to the labels, because both must agree after rows
 * move.
 */
#include <gtest/gtest.h>

#include "terminal/page_list.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::label_of;
using testing::page_count;
using Pin = PageList::Pin;
using Scroll = PageList::Scroll;
using Tag = Point::Tag;
using Viewport = PageList::Viewport;

// Must not be zero: a list without scrollback keeps its viewport active whatever scroll is asked
// for.
constexpr uint64_t kLimit = 100'000'000;

// 24 active rows at 80 columns with `history` rows above, labelled 1, 2, ...
void make_list(PageList& list, uint32_t history, uint16_t rows = 24) {
  // The ASSERT macros return from the enclosing function, so this helper has to return void. A
  // failure here ends the helper, not the test that called it.
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, rows, kLimit));
  for (uint32_t i = 0; i < history; ++i) ASSERT_TRUE(list.grow());
  testing::label_all(list);
}

// The history range is empty here, so neither the row count nor the first label may change.
TEST(PageListErase, HistoryOfAListWithoutHistoryErasesNothing) {
  PageList list;
  make_list(list, 0);
  list.erase_rows(Point{Tag::history, {}}, std::nullopt);
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(label_of(Pin{list.first, 0, 0, false}), 1u);
}

// The list has 1288 rows in pages of 582, 582 and 124. The first two pages are erased whole, while
// the third loses its first 100 rows and keeps the 24 active ones, so both ways of erasing run in
// one call.
TEST(PageListErase, AllHistoryOverTwoAndAPartPages) {
  PageList list;
  make_list(list, 582 * 2 + 100);  // history: two full pages and 100 rows of the third
  ASSERT_EQ(page_count(list), 3u);
  PageList::Node* third = list.last;
  // One pin for each case: on a page that disappears, on an erased row of a page that stays, and
  // on a row that survives.
  auto on_first = list.track_pin(Pin{list.first, 10, 4, false});
  auto on_third_history = list.track_pin(Pin{third, 50, 4, false});
  auto on_third_active = list.track_pin(Pin{third, 110, 4, false});
  ASSERT_TRUE(on_first && on_third_history && on_third_active);
  list.scroll(Scroll::to_top());

  list.erase_rows(Point{Tag::history, {}}, std::nullopt);
  EXPECT_EQ(page_count(list), 1u);
  EXPECT_EQ(list.first, third);
  EXPECT_EQ(list.min_serial, third->serial);
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(third->page.size.rows, 24);
  EXPECT_EQ(label_of(Pin{third, 0, 0, false}), 582u * 2 + 100 + 1);  // the active area's first row
  EXPECT_EQ(**on_first, (Pin{third, 0, 0, false}));
  EXPECT_EQ(**on_third_history, (Pin{third, 0, 0, false}));
  // Row 110 less the 100 erased above it; the column is kept, unlike that of the two pins whose
  // rows were erased.
  EXPECT_EQ(**on_third_active, (Pin{third, 10, 4, false}));
  EXPECT_EQ(list.get_top_left(Tag::active), (Pin{third, 0, 0, false}));
  EXPECT_EQ(list.viewport, Viewport::active);  // top with no history left
  EXPECT_EQ(list.page_bytes, 589824u);
}

// All 24 active rows go and 24 blank ones are grown, so the total is 54 before and after.
TEST(PageListErase, ErasingTheActiveAreaRefillsIt) {
  PageList list;
  make_list(list, 30);
  list.erase_rows(Point{Tag::active, {}}, std::nullopt);
  EXPECT_EQ(list.total_rows, 54u);
  EXPECT_EQ(list.viewport, Viewport::active);
  auto it = list.row_iterator(PageList::Direction::down, Point{Tag::active, {}}, std::nullopt);
  int n = 0;
  while (const auto row = it.next()) {
    EXPECT_EQ(label_of(*row), 0u);
    ++n;
  }
  EXPECT_EQ(n, 24);
  EXPECT_EQ(label_of(Pin{list.first, 29, 0, false}), 30u);  // history untouched
}

// Deleting row 3 with limit 5 shifts rows 4 to 8 up by one. Row 3 then shows label 5, row 8 is
// blank, and row 9 lies beyond the limit and keeps label 10.
TEST(PageListErase, BoundedDeleteInsideOnePage) {
  PageList list;
  make_list(list, 0);
  auto pin6 = list.track_pin(Pin{list.first, 6, 2, false});
  ASSERT_TRUE(list.erase_row_bounded(Point{Tag::active, {0, 3}}, 5));
  const auto label_at = [&](uint16_t y) { return label_of(Pin{list.first, y, 0, false}); };
  EXPECT_EQ(label_at(2), 3u);
  EXPECT_EQ(label_at(3), 5u);
  EXPECT_EQ(label_at(7), 9u);
  EXPECT_EQ(label_at(8), 0u);  // the freed row is blank
  EXPECT_EQ(label_at(9), 10u);
  EXPECT_EQ(**pin6, (Pin{list.first, 5, 2, false}));
  EXPECT_TRUE(list.first->page.dirty);
}

TEST(PageListErase, BoundedDeleteAcrossAPageBoundary) {
  PageList list;
  make_list(list, 600);  // 624 rows: 582 and 42
  PageList::Node* second = list.last;
  auto on_row0 = list.track_pin(Pin{second, 0, 5, false});
  const uint32_t first_of_second = label_of(Pin{second, 0, 0, false});
  // Row 580 leaves two rows to handle in the first page, so eight of the ten are left for the
  // second, where the blank row lands at row 8.
  ASSERT_TRUE(list.erase_row_bounded(Point{Tag::screen, {0, 580}}, 10));
  EXPECT_EQ(label_of(Pin{list.first, 580, 0, false}), 582u);
  EXPECT_EQ(label_of(Pin{list.first, 581, 0, false}), first_of_second);  // came up from the next page
  EXPECT_EQ(label_of(Pin{second, 0, 0, false}), first_of_second + 1);
  EXPECT_EQ(label_of(Pin{second, 8, 0, false}), 0u);
  // The pin follows its row into the page above and keeps column 5.
  EXPECT_EQ(**on_row0, (Pin{list.first, 581, 5, false}));
}

// The row that comes up from the next page brings styles the page above has
// no room for: that page grows, and the row arrives whole.
TEST(PageListErase, BoundedDeleteGrowsThePageARowMovesUpInto) {
  PageList list;
  make_list(list, 600);  // 624 rows: 582 and 42
  const auto styled = [](uint32_t n) {
    Style style;
    style.fg_color = Color::rgb(RGB{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 1});
    return style;
  };
  Page& above = list.first->page;
  // Gives each cell in turn a new style until the page refuses one, so that no room for further
  // styles is left.
  for (uint32_t n = 0;; ++n) {
    Row& row = above.get_row(static_cast<uint16_t>(n / 80));
    const auto id = above.add_style(styled(n));
    if (!id) break;
    above.get_cells(row)[n % 80].set_style_id(*id);
    row.set_styled(true);
  }
  Page& below = list.last->page;
  Row& moving = below.get_row(0);
  // One style per cell, so the row needs 80 of them in the page above.
  for (uint16_t x = 0; x < 80; ++x) {
    const auto id = below.add_style(styled(1000 + x));
    ASSERT_TRUE(id);
    below.get_cells(moving)[x].set_style_id(*id);
  }
  moving.set_styled(true);

  ASSERT_TRUE(list.erase_row_bounded(Point{Tag::screen, {0, 580}}, 10));
  // Fetched again through the list, since growing replaced the node that `above` refers to.
  const Page& page = list.first->page;
  // Row 581 is the last of the first page, the place where the row from the next page arrives.
  const Cell* cs = page.get_cells(page.get_row(581));
  for (uint16_t x = 0; x < 80; ++x) EXPECT_TRUE(page.style(cs[x].style_id()).eql(styled(1000 + x))) << x;
  for (const PageList::Node* n = list.first; n != nullptr; n = n->next) EXPECT_TRUE(testing::page_is_sound(n->page));
}

TEST(PageListErase, ScrollClearPushesTheNonBlankRowsIntoHistory) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, kLimit));
  EXPECT_TRUE(list.scroll_clear());  // all blank: nothing
  EXPECT_EQ(list.total_rows, 24u);
  // Rows 0 to 20 get text, which leaves rows 21 to 23 without any.
  for (uint16_t y = 0; y < 21; ++y) testing::label(Pin{list.first, y, 0, false}, 'a');
  // A styled space counts as blank.
  Page& page = list.first->page;
  const auto style = page.add_style(Style{{}, Color::palette(1), {}, 0});
  ASSERT_TRUE(style);
  page.get_cells(page.get_row(22))[4].set_style_id(*style);
  page.get_row(22).set_styled(true);
  ASSERT_TRUE(list.scroll_clear());
  EXPECT_EQ(list.total_rows, 24u + 21);
  // The 21 rows with text are history now, so the active area starts at screen row 21.
  EXPECT_EQ(list.point_from_pin(Tag::screen, list.get_top_left(Tag::active))->coord.y, 21u);
}

// Growing 50 rows gives the list a chance to hold rows above the active area; asking for the top
// must still leave the viewport active.
TEST(PageListScroll, WithoutScrollbackTheViewportStaysActive) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(list.grow());
  list.scroll(Scroll::to_top());
  EXPECT_EQ(list.viewport, Viewport::active);
}

TEST(PageListScroll, RowsAndDeltas) {
  PageList list;
  make_list(list, 10);
  list.scroll(Scroll::to_row(0));
  EXPECT_EQ(list.viewport, Viewport::top);
  // Row 10 of 34 is the active area's first row, which counts as active and not as a pinned
  // position.
  list.scroll(Scroll::to_row(list.total_rows - list.rows));
  EXPECT_EQ(list.viewport, Viewport::active);

  list.scroll(Scroll::delta_rows(-1));
  ASSERT_EQ(list.viewport, Viewport::pin);
  EXPECT_EQ(label_of(*list.viewport_pin), 10u);  // the row above the active area
  list.scroll(Scroll::delta_rows(1));
  EXPECT_EQ(list.viewport, Viewport::active);

  // Far more rows than there are above, so the move stops at the list's first row and becomes top.
  list.scroll(Scroll::delta_rows(-1000));
  EXPECT_EQ(list.viewport, Viewport::top);

  // The viewport is at the top and has no pinned row to start from, so this row is found by
  // counting from the list's start.
  list.scroll(Scroll::to_row(4));
  ASSERT_EQ(list.viewport, Viewport::pin);
  EXPECT_EQ(list.viewport_pin_row, 4u);
  EXPECT_EQ(label_of(*list.viewport_pin), 5u);
  list.scroll(Scroll::to_row(7));  // relative from the known row
  EXPECT_EQ(list.viewport_pin_row, 7u);
  EXPECT_EQ(label_of(*list.viewport_pin), 8u);
}

TEST(PageListScroll, ToThePreviousPrompt) {
  PageList list;
  make_list(list, 100);
  const Pin active_top = list.get_top_left(Tag::active);
  // Screen row 50, halfway up the history. It is the only row marked here, so one step back from
  // the active area must find it.
  const Pin prompt = *active_top.up(50);
  prompt.row().set_semantic_prompt(Row::SemanticPrompt::prompt);
  list.scroll(Scroll::delta_prompts(-1));
  ASSERT_EQ(list.viewport, Viewport::pin);
  EXPECT_EQ(*list.viewport_pin, prompt);
  // The search reaches the row without counting, so its number stays unknown.
  EXPECT_EQ(list.viewport_pin_row, std::nullopt);
}

}  // namespace
}  // namespace halvane::terminal
