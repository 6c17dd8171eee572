// Pages that growth creates start with the room for styles, graphemes and
// hyperlinks that earlier pages had to grow to, inside a standard block.
#include <gtest/gtest.h>

#include <string>

#include "terminal/page_list.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/page_fixtures.h"
#include "terminal/testing/text_screen.h"
#include "platform/testing/process_state.h"

namespace halvane::terminal {
namespace {

using testing::CountingPageAllocator;
using testing::grow_labelled;
using testing::label_of;
using testing::page_count;
using Field = PageList::CapacityField;
using Pin = PageList::Pin;

constexpr uint64_t kBlock = 589824;
constexpr uint16_t kStandardRows80 = 582;

uint64_t field_of(const Capacity& c, Field f) {
  switch (f) {
    case Field::styles: return c.styles;
    case Field::hyperlink_bytes: return c.hyperlink_bytes;
    case Field::grapheme_bytes: return c.grapheme_bytes;
    case Field::string_bytes: return c.string_bytes;
  }
  return 0;
}

// Grows until the list's last page is a new one.
void grow_to_new_page(PageList& list, uint32_t& counter) {
  const PageList::Node* before = list.last;
  while (list.last == before) {
    grow_labelled(list, 1, counter);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

uint64_t block_bytes_of_pages(const PageList& list) {
  uint64_t sum = 0;
  for (const auto* n = list.first; n != nullptr; n = n->next) sum += std::max<uint64_t>(kBlock, n->page.memory.len);
  return sum;
}

size_t capacity_lines(const halvane::testing::LogCapture& log) {
  size_t n = 0;
  for (const auto& line : log.lines()) n += line.find("adjusting page capacity") != std::string::npos;
  return n;
}

// The layout of the result fits the block, and one row more would not.
TEST(PageCapacity, FitBlockTakesTheMostRowsThatFit) {
  Capacity roomy = std_capacity;
  roomy.styles = 2048;
  roomy.grapheme_bytes = 16384;
  for (const Capacity& room : {std_capacity, roomy}) {
    for (uint32_t cols = 1; cols <= 1200; ++cols) {
      const auto fitted = room.fit_block(static_cast<uint16_t>(cols), kBlock);
      ASSERT_TRUE(fitted) << cols;
      EXPECT_EQ(fitted->cols, cols);
      EXPECT_EQ(fitted->styles, room.styles);
      EXPECT_EQ(fitted->grapheme_bytes, room.grapheme_bytes);
      ASSERT_LE(PageLayout::for_capacity(*fitted)->total_size, kBlock) << cols;
      Capacity more = *fitted;
      more.rows += 1;
      ASSERT_GT(PageLayout::for_capacity(more)->total_size, kBlock) << cols;
    }
  }
  Capacity huge = std_capacity;
  huge.styles = 32768;  // its style set alone is larger than the block
  EXPECT_EQ(huge.fit_block(80, kBlock).error(), Error::OutOfMemory);
}

TEST(PageListRoom, GrownRoomCarriesIntoTheNextPageInAStandardBlock) {
  halvane::testing::LogCapture log;
  for (const Field field : {Field::styles, Field::hyperlink_bytes, Field::grapheme_bytes, Field::string_bytes}) {
    SCOPED_TRACE(static_cast<int>(field));
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
    const auto grown = list.increase_capacity(list.last, field);
    ASSERT_TRUE(grown);
    const uint64_t room = field_of((*grown)->page.capacity, field);
    ASSERT_GT(room, field_of(std_capacity, field));
    uint32_t counter = 0;
    grow_to_new_page(list, counter);
    ASSERT_FALSE(HasFatalFailure());

    const Page& fresh = list.last->page;
    EXPECT_EQ(field_of(fresh.capacity, field), room);
    EXPECT_EQ(fresh.memory.len, kBlock) << "a pooled block";
    EXPECT_LE(fresh.capacity.rows, kStandardRows80);
    EXPECT_GE(fresh.capacity.rows * 2, kStandardRows80);
    EXPECT_EQ(list.page_bytes, block_bytes_of_pages(list));
    EXPECT_TRUE(testing::page_is_sound(fresh));

    // A full reset starts over with standard pages.
    ASSERT_TRUE(list.reset());
    grow_to_new_page(list, counter);
    EXPECT_EQ(list.last->page.capacity, list.first->page.capacity);
    EXPECT_EQ(field_of(list.last->page.capacity, field), field_of(std_capacity, field));
  }
}

// The byte count holds exactly and steady state recycles blocks in place,
// also when every new page carries grown room.
TEST(PageListRoom, ScrollbackLimitStaysExactWithRoomyPages) {
  halvane::testing::LogCapture log;
  CountingPageAllocator pages;
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), pages, 80, 24, 10'000'000));
  auto grown = list.increase_capacity(list.first, Field::styles);
  ASSERT_TRUE(grown);
  grown = list.increase_capacity(*grown, Field::styles);
  ASSERT_TRUE(grown);
  ASSERT_EQ((*grown)->page.capacity.styles, 512);
  ASSERT_GT((*grown)->page.memory.len, kBlock) << "the page that grew is oversized";

  uint32_t counter = 0;
  int allocations_after_warmup = 0;
  for (int i = 0; i < 20000; ++i) {
    grow_labelled(list, 1, counter);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(list.page_bytes, block_bytes_of_pages(list)) << i;
    ASSERT_LE(list.page_bytes, list.max_size()) << i;
    if (i == 10000) allocations_after_warmup = pages.allocations;
  }
  // The oversized page was pruned; sixteen standard blocks fit 10 MB.
  EXPECT_EQ(page_count(list), 16u);
  EXPECT_EQ(list.page_bytes, 16 * kBlock);
  for (const auto* n = list.first; n != nullptr; n = n->next) EXPECT_EQ(n->page.capacity.styles, 512);
  EXPECT_EQ(pages.allocations, allocations_after_warmup);
  EXPECT_EQ(label_of(testing::last_row(list)), counter - 1);
}

// Room that would cost a page more than half its rows is not carried: the
// page that needed it keeps it, later pages start with the most that fits,
// and the log line comes once per new peak, not per page.
TEST(PageListRoom, RoomPastTheBoundStaysWithItsPageAndIsLoggedOnce) {
  halvane::testing::LogCapture log;
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
  auto grown = Result<PageList::Node*>(list.last);
  while ((*grown)->page.capacity.styles < 8192) {
    grown = list.increase_capacity(*grown, Field::styles);
    ASSERT_TRUE(grown);
  }
  EXPECT_EQ(capacity_lines(log), 6u);  // 256 ... 8192

  uint32_t counter = 0;
  grow_to_new_page(list, counter);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(list.last->page.capacity.styles, 4096);
  EXPECT_GE(list.last->page.capacity.rows * 2, kStandardRows80);
  EXPECT_EQ(list.last->page.memory.len, kBlock);

  // Another page growing as far as one did before writes no line.
  ASSERT_TRUE(list.increase_capacity(list.last, Field::styles));
  EXPECT_EQ(list.last->page.capacity.styles, 8192);
  EXPECT_EQ(capacity_lines(log), 6u);
  grow_to_new_page(list, counter);
  EXPECT_EQ(list.last->page.capacity.styles, 4096);
}

// A program with far more styles than a standard page holds: the first page
// grows, the pages after it start with the room it reached. Pins and reflow
// go on working over pages of every size.
TEST(PageListRoom, ManyStylesPayTheGrowthOnceAndReflowKeepsText) {
  halvane::testing::LogCapture log;
  testing::TextScreen t(80, 24);
  auto style = [&](uint32_t n) {
    const RGB c{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 7};
    ASSERT_TRUE(t.set_attribute(sgr::Attribute::with_rgb(sgr::Attribute::Tag::direct_color_fg, c)));
  };
  PageList& list = t.screen().page_list;
  PageList::Pin* marked = nullptr;
  constexpr int kLines = 4000;
  for (int i = 0; i < kLines; ++i) {
    for (uint32_t k = 0; k < 4; ++k) {
      style((i * 4 + k) % 1500);  // 1,500 styles in turn: a page needs 2,048 room
      if (HasFatalFailure()) return;
      ASSERT_TRUE(t.print_string("w"));
    }
    ASSERT_TRUE(t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
    ASSERT_TRUE(t.print_string(" line " + std::to_string(i) + "\n"));
    if (i == 3000) {
      const auto row = t.screen().cursor.pin->up(1);
      ASSERT_TRUE(row);
      auto pin = list.track_pin(Pin{row->node, row->y, 0, false});
      ASSERT_TRUE(pin);
      marked = *pin;
    }
  }
  ASSERT_GT(page_count(list), 5u);
  EXPECT_EQ(capacity_lines(log), 4u);  // 128 to 2048 on the first page, never again
  for (const auto* n = list.first->next; n != nullptr; n = n->next) {
    EXPECT_EQ(n->page.capacity.styles, 2048);
    EXPECT_EQ(n->page.memory.len, kBlock) << "made with the room, not grown to it";
    EXPECT_TRUE(testing::page_is_sound(n->page));
  }
  EXPECT_EQ(testing::row_text(marked->node->page, marked->row()), "wwww line 3000");

  for (const uint16_t cols : {uint16_t{50}, uint16_t{120}, uint16_t{80}}) {
    SCOPED_TRACE(cols);
    ASSERT_TRUE(t.resize(cols, 24));
    EXPECT_TRUE(testing::pins_are_valid(list));
    EXPECT_EQ(testing::row_text(marked->node->page, marked->row()), "wwww line 3000");
    for (const auto* n = list.first; n != nullptr; n = n->next) EXPECT_TRUE(testing::page_is_sound(n->page));
    EXPECT_EQ(list.page_bytes, block_bytes_of_pages(list));
  }
  EXPECT_NE(testing::screen_text(t).find("wwww line 3999"), std::string::npos);
}

// Room of one kind must not keep later output of another kind from its own
// room: after lines full of graphemes (whose room fills a block), lines with
// many styles start their pages with style room, as in a fresh terminal,
// instead of growing every page by copying it.
TEST(PageListRoom, StylesAfterGraphemesStartWithStyleRoom) {
  halvane::testing::LogCapture log;
  testing::TextScreen t(80, 24);
  PageList& list = t.screen().page_list;
  std::string accented;
  for (int k = 0; k < 30; ++k) accented += "e\u0301 ";
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(t.print_string(accented + "\n"));
  ASSERT_GT(list.last->page.capacity.grapheme_bytes, std_capacity.grapheme_bytes) << "pages start with grapheme room";

  auto style = [&](uint32_t n) {
    const RGB c{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 7};
    ASSERT_TRUE(t.set_attribute(sgr::Attribute::with_rgb(sgr::Attribute::Tag::direct_color_fg, c)));
  };
  uint64_t learned_serial = 0;
  for (int i = 0; i < 5000; ++i) {
    for (uint32_t k = 0; k < 4; ++k) {
      style((i * 4 + k) % 1500);  // a page needs room for 2,048 styles
      if (HasFatalFailure()) return;
      ASSERT_TRUE(t.print_string("w"));
    }
    ASSERT_TRUE(t.set_attribute(sgr::Attribute::of(sgr::Attribute::Tag::unset)));
    ASSERT_TRUE(t.print_string(" line " + std::to_string(i) + "\n"));
    if (i == 1500) learned_serial = list.next_serial;  // the first styled pages have grown
  }
  size_t later_pages = 0;
  for (const auto* n = list.first; n != nullptr; n = n->next) {
    if (n->serial < learned_serial) continue;
    ++later_pages;
    EXPECT_GE(n->page.capacity.styles, 2048);
    EXPECT_EQ(n->page.memory.len, kBlock) << "made with the room, not grown to it";
    EXPECT_TRUE(testing::page_is_sound(n->page));
  }
  EXPECT_GE(later_pages, 4u);
}

}  // namespace
}  // namespace halvane::terminal
