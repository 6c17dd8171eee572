/*
 * Checks a list of terminal row pages through its public calls: growth, the scrollback limit,
 * pins, reset, capacity growth, resize and running out of memory. A test sets up a list with init,
 * usually adds rows that carry a running number, then reads that number back through a pin to
 * learn which row the pin is really on. Page counts, serials and byte totals are worked out from
 * how many rows one block holds. Calls that replace a page hand back the new node, so the tests go
 * on with that result and not with the pointer they passed in.
 */
#include "terminal/page_list.h"

#include <gtest/gtest.h>

#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/page_fixtures.h"
#include "platform/testing/process_state.h"

namespace halvane::terminal {
namespace {

using testing::CountingAllocator;
using testing::CountingPageAllocator;
using testing::grow_labelled;
using testing::label_of;
using testing::page_count;
using Pin = PageList::Pin;
using Tag = Point::Tag;

// Bytes in one pooled page block. At 80 columns it holds 582 rows. The limits below are mostly
// written as multiples of it, so the number of pages a list may keep can be read straight from
// them.
constexpr uint64_t kBlock = 589824;

// The page has capacity for 582 rows but starts with just the 24 of the active area, so the first
// 558 rows of growth need no new page.
TEST(PageList, NewListHasOnePageAndTheViewportPin) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  ASSERT_EQ(page_count(list), 1u);
  EXPECT_EQ(list.first, list.last);
  EXPECT_EQ(list.first->page.capacity.rows, 582);
  EXPECT_EQ(list.first->page.size.rows, 24);
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(list.page_bytes, kBlock);
  EXPECT_EQ(list.next_serial, 1u);
  // Two blocks, 2 * 589824. The requested limit of 0 cannot go below this: the active area may
  // straddle a page boundary, so one page would not be enough.
  EXPECT_EQ(list.min_max_bytes, 1179648u);
  EXPECT_EQ(list.viewport, PageList::Viewport::active);
  ASSERT_EQ(list.tracked_pins.size(), 1u);
  EXPECT_EQ(*list.viewport_pin, (Pin{list.first, 0, 0, false}));
}

// The 1500 rows split into 582 + 582 + 336. The minimum limit is the pages that the active area
// fills plus one more: 3 + 1 = 4 blocks here, against 1 + 1 = 2 for a screen of 24 rows.
TEST(PageList, ActiveAreaTallerThanAPageSpansPages) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 1500, 0));
  ASSERT_EQ(page_count(list), 3u);
  EXPECT_EQ(list.first->page.size.rows, 582);
  EXPECT_EQ(list.first->next->page.size.rows, 582);
  EXPECT_EQ(list.last->page.size.rows, 1500 - 2 * 582);
  EXPECT_EQ(list.first->serial, 0u);
  EXPECT_EQ(list.first->next->serial, 1u);
  EXPECT_EQ(list.last->serial, 2u);
  EXPECT_EQ(list.min_max_bytes, 4 * kBlock);
}

// A page too wide for the standard block gets memory of its own size, and page_bytes must count
// that real size instead of kBlock.
TEST(PageList, ColumnsPastTheStandardBlockGetOversizedPages) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 50000, 24, 0));
  ASSERT_EQ(page_count(list), 1u);
  const Page& page = list.first->page;
  EXPECT_EQ(page.capacity.rows, 215);
  EXPECT_EQ(page.size.cols, 50000);
  EXPECT_GT(page.memory.len, kBlock);
  EXPECT_EQ(list.page_bytes, page.memory.len);
  uint32_t counter = 0;
  // The first page has 215 - 24 = 191 spare rows, so the remaining 24 of these 215 rows land on
  // the second page.
  grow_labelled(list, 215, counter);  // a second oversized page, never a pooled block
  ASSERT_EQ(page_count(list), 2u);
  EXPECT_EQ(list.last->page.memory.len, page.memory.len);
  EXPECT_EQ(list.page_bytes, 2 * page.memory.len);
}

// The limit of 10,000,000 bytes holds 16 whole blocks (9,437,184 bytes), since a 17th would bring
// it to 10,027,008. That gives at most 16 * 582 = 9312 rows.
TEST(PageList, ScrollbackLimitHoldsAndSteadyStateAllocatesNothing) {
  CountingAllocator general;
  CountingPageAllocator pages;
  PageList list;
  ASSERT_TRUE(list.init(general, pages, 80, 24, 10'000'000));
  uint32_t counter = 0;
  int general_after_warmup = 0;
  int pages_after_warmup = 0;
  for (int i = 0; i < 20000; ++i) {
    grow_labelled(list, 1, counter);
    // A fatal assertion inside a helper only leaves the helper, so the loop has to ask for it and
    // stop by itself.
    if (HasFatalFailure()) return;
    ASSERT_LE(page_count(list), 16u) << i;
    ASSERT_LE(list.total_rows, 9312u) << i;
    ASSERT_LE(list.page_bytes, 16 * kBlock);
    // By now 10,000 rows have been added, more than the 9312 that fit, so pruning has begun. From
    // here on each new page must reuse the block and node of the one it replaces, and neither
    // allocator may be called again.
    if (i == 10000) {
      general_after_warmup = general.allocations;
      pages_after_warmup = pages.allocations;
    }
  }
  EXPECT_EQ(page_count(list), 16u);
  EXPECT_EQ(general.allocations, general_after_warmup);
  EXPECT_EQ(pages.allocations, pages_after_warmup);
  // The newest rows survive, in order.
  EXPECT_EQ(label_of(testing::last_row(list)), counter - 1);
  EXPECT_GT(list.min_serial, 0u);
}

// A recycled block keeps the old cells until its page takes the rows: every
// row that growth adds is blank in every column, also where the pruned page
// had styled text; its structures (the style set among them) start out
// empty, laid out the same or otherwise (with more room for styles, so
// fewer rows).
TEST(PageList, RecycledBlocksGiveBlankRows) {
  // The first pass recycles into the same layout. The second changes the layout halfway, so the
  // style set and the rows of a new page lie over bytes that held something else before.
  for (const bool roomier : {false, true}) {
    SCOPED_TRACE(roomier);
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
    for (int i = 0; i < 20000; ++i) {
      // Halfway, new pages start to be laid out with room for 512 styles.
      if (roomier && i == 10000) {
        // Two steps, 128 to 256 to 512. The second call must take the node that the first
        // returned, because the first has already replaced list.last.
        auto grown = list.increase_capacity(list.last, PageList::CapacityField::styles);
        ASSERT_TRUE(grown);
        ASSERT_TRUE(list.increase_capacity(*grown, PageList::CapacityField::styles));
      }
      ASSERT_TRUE(list.grow());
      const PageList::Pin row = testing::last_row(list);
      Page& at = row.node->page;
      Cell* cs = at.get_cells(row.row());
      Style style;
      style.fg_color = Color::palette(static_cast<uint8_t>(i % 60));
      const auto id = at.add_style(style);
      ASSERT_TRUE(id) << "row " << i;
      // add_style took one reference and the row has 80 cells, so 79 more are needed. The exact
      // reference check after the loop fails if this number and the cells disagree.
      at.styles.use(at.base(), *id, 79);
      row.row().set_styled(true);
      for (uint16_t x = 0; x < 80; ++x) {
        ASSERT_EQ(cs[x].raw, 0u) << "row " << i << " column " << x;
        // The value runs from 0x10000 to 0x10000 + 0xEEEE + 0xFFF = 0x1FEED, so it is never zero.
        // A cell left over from an earlier page therefore shows up in the blank check above.
        cs[x] = Cell::with_codepoint(0x10000 + 0x1111 * (x % 15) + i % 0x1000, *id);
      }
    }
    EXPECT_GT(list.min_serial, 0u) << "pages were recycled";
    for (auto* n = list.first; n != nullptr; n = n->next) {
      EXPECT_TRUE(n->page.verify_integrity(Page::RefCheck::exact));
      EXPECT_EQ(n->page.grapheme_count(), 0u);
      EXPECT_EQ(n->page.hyperlink_count(), 0u);
    }
    // The newest page holds only its own rows' styles.
    Page& page = list.last->page;
    // Colours repeat every 60 rows, so a page with 24 rows holds 24 styles and one with 300 rows
    // holds 60. A higher count would mean that styles of the pruned page were still there.
    EXPECT_EQ(page.styles.living, std::min<uint64_t>(page.size.rows, 60));
    EXPECT_EQ(page.capacity.styles, roomier ? 512 : 128);
    // The styles already on the page use palette entries below 60, which this loop covers too. At
    // most 100 distinct styles result, within the smaller capacity of 128.
    for (uint8_t k = 0; k < 100; ++k) {
      Style style;
      style.fg_color = Color::palette(k);
      const auto id = page.add_style(style);
      ASSERT_TRUE(id);
      ASSERT_TRUE(page.style(*id).eql(style));
    }
    // Not the exact check this time: the loop above took style references that no cell holds.
    EXPECT_TRUE(page.verify_integrity());
  }
}

// Runs through the ways a page can come and go, namely pooled, recycled, oversized and dropped by
// a reset, then compares allocations with frees. The inner scope matters, since the list must be
// destroyed before the counts are read.
TEST(PageList, ReleaseGivesBackEveryBlockAndBuffer) {
  CountingAllocator general;
  CountingPageAllocator pages;
  {
    PageList list;
    ASSERT_TRUE(list.init(general, pages, 80, 24, 10 * kBlock));
    uint32_t counter = 0;
    // Twelve pages' worth of rows under a limit of ten blocks, so recycling takes place before the
    // oversized page is made.
    grow_labelled(list, 582 * 12, counter);
    ASSERT_TRUE(list.increase_capacity(list.first->next, PageList::CapacityField::grapheme_bytes));  // oversized
    ASSERT_TRUE(list.track_pin(Pin{list.last, 0, 0, false}));
    ASSERT_TRUE(list.reset());
    grow_labelled(list, 2000, counter);
    ASSERT_TRUE(list.increase_capacity(list.last, PageList::CapacityField::string_bytes));
  }
  EXPECT_GT(pages.allocations, 10);
  EXPECT_EQ(pages.frees, pages.allocations);
  EXPECT_EQ(general.frees, general.allocations);
}

// The limit is inclusive: page_bytes may equal it, and pruning starts only when one more block
// would go past it.
TEST(PageList, ExactlyAtTheMaximumGrowsInsteadOfPruning) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 3 * kBlock));
  uint32_t counter = 0;
  grow_labelled(list, 582 - 24 + 2 * 582, counter);  // fills three pages exactly
  EXPECT_EQ(page_count(list), 3u);
  EXPECT_EQ(list.page_bytes, 3 * kBlock);
  grow_labelled(list, 1, counter);  // 4 blocks would pass the maximum: recycle
  EXPECT_EQ(page_count(list), 3u);
  EXPECT_EQ(list.page_bytes, 3 * kBlock);
  EXPECT_EQ(list.last->page.size.rows, 1);
}

TEST(PageList, RecycleMovesPinsOnThePrunedPage) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));  // at most two pages
  uint32_t counter = 0;
  grow_labelled(list, 582 - 24 + 582, counter);
  ASSERT_EQ(page_count(list), 2u);
  // Kept from before the growth, because the recycle below turns this same node from the first
  // page into the last.
  PageList::Node* old_first = list.first;
  PageList::Node* second = list.first->next;
  const uint64_t old_serial = old_first->serial;
  auto tracked = list.track_pin(Pin{old_first, 100, 7, false});
  auto elsewhere = list.track_pin(Pin{second, 5, 3, false});
  ASSERT_TRUE(tracked && elsewhere);
  const uint32_t second_label = label_of(Pin{second, 5, 0, false});

  // Both pages are full and the limit allows no third, so this single row forces the first page to
  // be pruned.
  grow_labelled(list, 1, counter);
  EXPECT_EQ(list.first, second);
  EXPECT_EQ(list.last, old_first);  // the block and node come back as the newest page
  EXPECT_EQ(list.last->page.size.rows, 1);
  EXPECT_EQ(list.min_serial, old_serial + 1);
  EXPECT_EQ(list.last->serial, list.next_serial - 1);
  // The row this pin marked is gone. The pin moves to the top left of the new first page and is
  // flagged as garbage, so its holder can tell that it no longer marks the same text.
  EXPECT_EQ(**tracked, (Pin{second, 0, 0, true}));
  EXPECT_TRUE((*tracked)->garbage);
  // The viewport pin also stood on the pruned page, but it is not flagged: it stays usable
  // wherever it is moved.
  EXPECT_FALSE(list.viewport_pin->garbage);
  EXPECT_EQ(**elsewhere, (Pin{second, 5, 3, false}));
  EXPECT_EQ(label_of(**elsewhere), second_label);  // its text did not move
  // Of 2 * 582 rows the pruned page took 582, and one was added.
  EXPECT_EQ(list.total_rows, 582u + 1);
}

TEST(PageList, SerialBoundStaysAtOrBelowEveryLiveSerial) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 3 * kBlock));
  uint32_t counter = 0;
  grow_labelled(list, 582 * 3 - 24, counter);  // three full pages, serials 0, 1, 2
  ASSERT_EQ(page_count(list), 3u);
  // The first page is copied to a larger one and takes serial 3.
  ASSERT_TRUE(list.increase_capacity(list.first, PageList::CapacityField::hyperlink_bytes));
  // Serials now run 3, 1, 2 from first to last, so list order is no longer serial order.
  EXPECT_EQ(list.first->serial, 3u);
  grow_labelled(list, 1, counter);  // prunes the first page
  for (auto* n = list.first; n != nullptr; n = n->next) EXPECT_GE(n->serial, list.min_serial);
  // Pruning serial 3 must not raise the bound to 4, since serials 1 and 2 are still alive. The
  // bound is the lowest live serial.
  EXPECT_EQ(list.min_serial, 1u);
  // The last page holds one row, so 581 of these fill it and the final one needs a new page.
  grow_labelled(list, 582, counter);  // prunes serial 1
  EXPECT_EQ(list.min_serial, 2u);
}

TEST(PageList, PinnedViewportFollowsARecycle) {
  // Row 10 lies on the first page (rows 0 to 217), so its text is lost and the viewport falls back
  // to the top. Row 300 lies on the second page and survives as row 300 - 218 = 82.
  for (const auto& [row, expect_top, expect_row] :
       std::vector<std::tuple<uint64_t, bool, uint64_t>>{{10, true, 0}, {300, false, 82}}) {
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 215, 24, 1));  // 218 rows a page
    uint32_t counter = 0;
    grow_labelled(list, 218 - 24 + 218, counter);
    ASSERT_EQ(page_count(list), 2u);
    list.scroll(PageList::Scroll::to_row(row));
    ASSERT_EQ(list.viewport, PageList::Viewport::pin);
    // The row number is stored before the growth, so the check after it shows that a stored number
    // is shifted by the pruned rows and not left stale.
    ASSERT_EQ(list.viewport_pin_row, row);
    grow_labelled(list, 1, counter);
    if (expect_top) {
      EXPECT_EQ(list.viewport, PageList::Viewport::top) << row;
    } else {
      EXPECT_EQ(list.viewport, PageList::Viewport::pin) << row;
      EXPECT_EQ(list.viewport_pin_row, expect_row);
    }
  }
}

// A reset ends every old row, so a tracked pin is moved to the top left and flagged as garbage,
// wherever it stood. The pointer returned by track_pin stays valid throughout.
TEST(PageList, ResetMovesEveryPinToTheTopLeft) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
  uint32_t counter = 0;
  grow_labelled(list, 2000, counter);
  auto pin = list.track_pin(Pin{list.last, 3, 4, false});
  ASSERT_TRUE(pin);
  list.scroll(PageList::Scroll::to_row(5));
  const uint64_t serial_before = list.next_serial;
  ASSERT_TRUE(list.reset());
  EXPECT_EQ(page_count(list), 1u);
  EXPECT_EQ(list.total_rows, 24u);
  // The bound rises to the first serial not yet used before the reset, so serials handed out
  // earlier all lie below it.
  EXPECT_EQ(list.min_serial, serial_before);
  EXPECT_EQ(**pin, (Pin{list.first, 0, 0, true}));
  EXPECT_TRUE((*pin)->garbage);
  EXPECT_FALSE(list.viewport_pin->garbage);
  EXPECT_EQ(list.viewport, PageList::Viewport::active);
  EXPECT_EQ(list.page_bytes, kBlock);
  EXPECT_EQ(label_of(Pin{list.first, 0, 0, false}), 0u);  // blank again
}

TEST(PageList, PointsAndPins) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
  // Coordinates are x, then y. The 80 by 24 area ends at column 79 and row 23, and a point outside
  // gives no pin instead of a clamped one.
  EXPECT_EQ(list.pin(Point{Tag::active, {80, 0}}), std::nullopt);
  EXPECT_TRUE(list.pin(Point{Tag::active, {79, 23}}));
  EXPECT_EQ(list.pin(Point{Tag::active, {0, 24}}), std::nullopt);
  // No history yet.
  EXPECT_EQ(list.get_bottom_right(Tag::history), std::nullopt);
  // With no history the top left still gives a pin, the same as for the active area. Only the
  // missing bottom right tells that the history is empty.
  EXPECT_EQ(list.get_top_left(Tag::history), list.get_top_left(Tag::active));

  uint32_t counter = 0;
  grow_labelled(list, 1000, counter);  // 1,024 rows over two pages
  // The active area is the last 24 of 1,024 rows, so it starts at screen row 1000 and the history
  // ends at row 999.
  const Pin top = list.get_top_left(Tag::active);
  EXPECT_EQ(list.point_from_pin(Tag::active, top), (Point{Tag::active, {0, 0}}));
  EXPECT_EQ(list.point_from_pin(Tag::screen, top), (Point{Tag::screen, {0, 1000}}));
  const auto history_end = list.get_bottom_right(Tag::history);
  ASSERT_TRUE(history_end);
  EXPECT_EQ(list.point_from_pin(Tag::screen, *history_end), (Point{Tag::screen, {79, 999}}));
  EXPECT_EQ(list.point_from_pin(Tag::active, *history_end), std::nullopt);  // above the frame
  // A screen point across the page boundary.
  const auto p = list.pin(Point{Tag::screen, {5, 600}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->node, list.first->next);
  EXPECT_EQ(p->y, 600 - 582);
  EXPECT_EQ(list.point_from_pin(Tag::screen, *p), (Point{Tag::screen, {5, 600}}));

  // Movement past the ends.
  const auto down = testing::last_row(list).down_overflow(3);
  // Past the end the pin stops on the last row, and overflow gives the steps that were left over.
  EXPECT_EQ(down.pin, testing::last_row(list));
  EXPECT_EQ(down.overflow, 3u);
  const auto up = Pin{list.first, 2, 0, false}.up_overflow(5);
  EXPECT_EQ(up.pin, (Pin{list.first, 0, 0, false}));
  // Two of the five steps reach row 0, which leaves three.
  EXPECT_EQ(up.overflow, 3u);
  const auto across = Pin{list.first, 580, 1, false}.down_overflow(5);
  // 580 + 5 = 585 is past the 582 rows of the first page, so the pin lands on row 585 - 582 = 3 of
  // the next one.
  EXPECT_EQ(across.pin, (Pin{list.first->next, 3, 1, false}));
  EXPECT_EQ(across.pin.up_overflow(5).pin, (Pin{list.first, 580, 1, false}));
}

TEST(PageList, IsBetween) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 1000, 0));
  PageList::Node* a = list.first;
  PageList::Node* b = a->next;
  // Both ends are included. The column counts only on the two end rows: row 7 is inside at column
  // 0, while row 9 is outside at column 21.
  const Pin top{a, 5, 10, false};
  const Pin bottom{a, 9, 20, false};
  const struct {
    Pin p;
    bool between;
  } same_page[] = {{{a, 9, 21}, false}, {{a, 5, 9}, false}, {top, true},      {bottom, true},
                   {{a, 7, 0}, true},   {{a, 4, 50}, false}, {{a, 10, 0}, false}, {{b, 0, 0}, false}};
  for (const auto& c : same_page) EXPECT_EQ(c.p.is_between(top, bottom), c.between) << c.p.y << "," << c.p.x;
  // With the ends on different pages, page order comes first: row 500 of the first page is inside
  // although its number is greater than the end's row 3.
  const Pin far_bottom{b, 3, 0, false};
  EXPECT_TRUE((Pin{a, 5, 10}).is_between(top, far_bottom));
  EXPECT_TRUE((Pin{a, 500, 0}).is_between(top, far_bottom));
  EXPECT_TRUE((Pin{b, 3, 0}).is_between(top, far_bottom));
  EXPECT_FALSE((Pin{b, 3, 1}).is_between(top, far_bottom));
}

// The set starts with the viewport pin in it, so one tracked pin makes two.
TEST(PageList, TrackAndUntrackPins) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  auto p = list.track_pin(Pin{list.first, 3, 3, false});
  ASSERT_TRUE(p);
  EXPECT_EQ(list.tracked_pins.size(), 2u);
  list.untrack_pin(*p);
  EXPECT_EQ(list.tracked_pins.size(), 1u);
  list.untrack_pin(list.viewport_pin);  // never untracked
  EXPECT_EQ(list.tracked_pins.size(), 1u);
  Pin stray;
  list.untrack_pin(&stray);  // not in the set: left alone
  EXPECT_EQ(list.tracked_pins.size(), 1u);
}

// Growth of one field keeps the 582 rows, so the page no longer fits a standard block and takes
// memory of its own. The copy must bring along text, grapheme, style and pins.
TEST(PageListCapacity, GrowingOneFieldGivesTheDocumentedSizes) {
  halvane::testing::LogCapture log;
  const struct {
    PageList::CapacityField field;
    uint64_t total;
    bool pooled;
  } cases[] = {
      {PageList::CapacityField::styles, 606208, false},
      {PageList::CapacityField::grapheme_bytes, 737280, false},
      {PageList::CapacityField::hyperlink_bytes, 606208, false},
      {PageList::CapacityField::string_bytes, 655360, false},
  };
  for (const auto& c : cases) {
    // A new list for each case, so that the growth of one field does not add to the size measured
    // for the next.
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
    // Takes x before y, while Pin takes y before x: this cell and the pin below are both at column
    // 3 of row 7.
    auto [row, cell] = list.first->page.get_row_and_cell(3, 7);
    cell->set_codepoint('q');
    ASSERT_TRUE(list.first->page.append_grapheme(*row, *cell, 0x301));
    const auto style = list.first->page.add_style(Style{Color::palette(2), {}, {}, 0});
    cell->set_style_id(*style);
    row->set_styled(true);
    auto pin = list.track_pin(Pin{list.first, 7, 3, false});
    // The copy counts as a new page and takes the next serial, so the serial of the old page no
    // longer names a live one.
    const uint64_t serial = list.next_serial;
    const auto fresh = list.increase_capacity(list.first, c.field);
    ASSERT_TRUE(fresh) << error_name(fresh.error());
    EXPECT_EQ((*fresh)->page.memory.len, c.total);
    EXPECT_EQ(list.page_bytes, c.pooled ? kBlock : c.total);
    // The only page is both first and last, so both ends of the list have to be set to the copy.
    EXPECT_EQ(list.first, *fresh);
    EXPECT_EQ(list.last, *fresh);
    EXPECT_EQ((*fresh)->serial, serial);
    EXPECT_EQ(**pin, (Pin{*fresh, 7, 3, false}));
    EXPECT_EQ(*list.viewport_pin, (Pin{*fresh, 0, 0, false}));
    const Cell& moved = (*pin)->cell();
    EXPECT_EQ(moved.codepoint(), uint32_t{'q'});
    EXPECT_EQ((*fresh)->page.lookup_grapheme(moved)->front(), 0x301u);
    EXPECT_TRUE(testing::page_is_sound((*fresh)->page, Page::RefCheck::exact));
  }
  ASSERT_FALSE(log.lines().empty());
  // The first line comes from the first case, where styles went from 128 to 256 and the other
  // fields kept their values. The match is on the exact text.
  EXPECT_EQ(log.lines().front(),
            "page_list: adjusting page capacity=.{ .cols = 80, .rows = 582, .styles = 256, .hyperlink_bytes = 192, "
            ".grapheme_bytes = 8192, .string_bytes = 2048 }");
}

TEST(PageListCapacity, TopValuesGrowToTheMaximumThenRefuse) {
  halvane::testing::LogCapture log;
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 10, 5, 0));
  auto grown = list.increase_capacity(list.first, PageList::CapacityField::styles);
  ASSERT_TRUE(grown);
  // Each call doubles the room and replaces the page, so the loop carries the returned node
  // forward.
  while ((*grown)->page.capacity.styles < 32768) {
    grown = list.increase_capacity(*grown, PageList::CapacityField::styles);
    ASSERT_TRUE(grown);
  }
  grown = list.increase_capacity(*grown, PageList::CapacityField::styles);
  ASSERT_TRUE(grown);
  // Doubling 32768 would give 65536, one more than the maximum, so the last step stops at 65535.
  // From there a further request is refused and the page stays in the list.
  EXPECT_EQ((*grown)->page.capacity.styles, 65535);
  EXPECT_EQ(list.increase_capacity(*grown, PageList::CapacityField::styles).error(), Error::OutOfSpace);
  EXPECT_EQ(list.first, *grown);
  // Without a field: a fresh copy of the same capacity.
  const auto same = list.increase_capacity(*grown, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)->page.capacity.styles, 65535);
}

// Operations that fail for lack of memory leave every tracked pin on a live row.
TEST(PageListFailure, FailedOperationsKeepPinsValid) {
  halvane::testing::LogCapture log;
  testing::FailingPageAllocator pages;
  PageList list;
  // The limit is far above the six pages used here, so growth that needs a page has to allocate
  // one and cannot recycle instead.
  ASSERT_TRUE(list.init(heap_allocator(), pages, 80, 24, 100'000'000));
  uint32_t counter = 0;
  grow_labelled(list, 582 * 5, counter);  // six pages: two past the preheated blocks
  auto mid = list.track_pin(Pin{list.first->next, 100, 5, false});
  auto bottom = list.track_pin(testing::last_row(list));
  ASSERT_TRUE(mid && bottom);
  const Pin mid_before = **mid;
  const uint64_t rows_before = list.total_rows;
  // From here on the allocator refuses new pages. The steps below depend on this and run in order
  // on the same list, each checking what the one before left behind.
  pages.remaining = 0;

  // Growth that needs a new page.
  while (list.last->page.size.rows < list.last->page.capacity.rows) ASSERT_TRUE(list.grow());
  // Taken once the last page is full, since growth within a page needs no memory and still
  // succeeds.
  const uint64_t full_rows = list.total_rows;
  EXPECT_EQ(list.grow().error(), Error::OutOfMemory);
  EXPECT_EQ(list.total_rows, full_rows);
  EXPECT_TRUE(testing::pins_are_valid(list));

  // A larger copy of a page.
  EXPECT_EQ(list.increase_capacity(list.first->next, PageList::CapacityField::styles).error(), Error::OutOfMemory);
  EXPECT_EQ(**mid, mid_before);
  EXPECT_TRUE(testing::pins_are_valid(list));

  // A reset whose new page cannot be had leaves the old list in place.
  EXPECT_EQ(list.reset().error(), Error::OutOfMemory);
  EXPECT_EQ(**mid, mid_before);
  // Comparing labels as well shows that the text under the pin is intact, not just the pin's
  // position.
  EXPECT_EQ(label_of(**mid), label_of(mid_before));
  EXPECT_TRUE(testing::pins_are_valid(list));
  EXPECT_GE(list.total_rows, rows_before);

  // Refilling an erased active area: logged, pins still valid.
  list.erase_rows(Point{Tag::active, {}}, std::nullopt);
  EXPECT_TRUE(testing::pins_are_valid(list));
  // With memory available again the same list must still be usable, so a reset now succeeds.
  pages.remaining = 1000000;
  ASSERT_TRUE(list.reset());
  EXPECT_TRUE(testing::pins_are_valid(list));
  EXPECT_EQ(page_count(list), 1u);
}

}  // namespace
}  // namespace halvane::terminal

namespace halvane::terminal {
namespace {

using testing::label_all;
using testing::label_of;

// Widening past a page's capacity rebuilds it; the rows of each rebuilt page
// first fill the spare rows of the page before, so no half-empty pages stay.
TEST(PageListResize, WideningFillsThePreviousPageBeforeMakingNewOnes) {
  PageList list;
  // 64 blocks leave room enough for four pages without pruning, which would drop rows and upset
  // the count below.
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 10, 5, 64 * kBlock));
  while (testing::page_count(list) < 4) ASSERT_TRUE(list.grow());
  // Labels start at 1 and label_all returns the next unused one, so one less is the number of
  // rows.
  const uint32_t rows = label_all(list) - 1;
  const PageList::Pin last_row = testing::last_row(list);
  auto pin = list.track_pin(PageList::Pin{last_row.node, last_row.y, 7, false});
  ASSERT_TRUE(pin);

  PageList::ResizeRequest request;
  request.cols = 20;
  ASSERT_TRUE(list.resize(request));

  uint32_t next = 1;
  for (auto* n = list.first; n != nullptr; n = n->next) {
    EXPECT_EQ(n->page.size.cols, 20);
    if (n != list.last) { EXPECT_EQ(n->page.size.rows, n->page.capacity.rows) << "a page before the last has spare rows"; }
    // Reading the labels as one unbroken sequence across pages shows a lost, doubled or swapped
    // row at once.
    for (uint16_t y = 0; y < n->page.size.rows; ++y) ASSERT_EQ(label_of(PageList::Pin{n, y, 0, false}), next++);
    EXPECT_TRUE(n->page.verify_integrity());
  }
  EXPECT_EQ(next - 1, rows);
  EXPECT_EQ(label_of(**pin), rows);
  // Widening adds columns on the right, so the pin keeps its column as well as its row.
  EXPECT_EQ((*pin)->x, 7);
  EXPECT_TRUE(testing::pins_are_valid(list));
}

// Out of memory part-way: the page being rebuilt and the page before it are
// as they were, every row is still there in order and pins stay on their rows.
TEST(PageListResize, WideningOutOfMemoryKeepsRowsAndPins) {
  int failed = 0;
  // Each budget lets that many more page allocations succeed before one fails, which moves the
  // failure to a later point of the resize.
  for (int budget = 0; budget <= 8; ++budget) {
    testing::FailingPageAllocator pages;
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), pages, 10, 5, 64 * kBlock));
    while (testing::page_count(list) < 4) ASSERT_TRUE(list.grow());
    const uint32_t rows = label_all(list) - 1;
    std::vector<PageList::Pin*> pins;
    uint32_t label_of_pin[4];
    int i = 0;
    for (auto* n = list.first; n != nullptr; n = n->next, ++i) {
      // The last row of each page, so there is a pin on pages already rebuilt when memory runs out
      // as well as on those not yet reached.
      const PageList::Pin at{n, static_cast<uint16_t>(n->page.size.rows - 1), 3, false};
      label_of_pin[i] = label_of(at);
      auto pin = list.track_pin(at);
      ASSERT_TRUE(pin);
      pins.push_back(*pin);
    }
    // Set only after the list is built and labelled, so the budget is spent on the resize alone.
    pages.remaining = budget;
    PageList::ResizeRequest request;
    request.cols = 20;
    if (list.resize(request)) break;  // enough memory for all of it
    ++failed;

    uint32_t next = 1;
    for (auto* n = list.first; n != nullptr; n = n->next) {
      for (uint16_t y = 0; y < n->page.size.rows; ++y)
        ASSERT_EQ(label_of(PageList::Pin{n, y, 0, false}), next++) << budget;
      EXPECT_TRUE(n->page.verify_integrity());
    }
    EXPECT_EQ(next - 1, rows);
    EXPECT_TRUE(testing::pins_are_valid(list));
    // Pins may have moved to other nodes and rows, so they are compared by the label they were on
    // and not by position.
    for (size_t k = 0; k < pins.size(); ++k) EXPECT_EQ(label_of(*pins[k]), label_of_pin[k]) << budget;
  }
  // Failures both at the first page and after rows moved into a previous one.
  EXPECT_GE(failed, 2);
}

}  // namespace
}  // namespace halvane::terminal
