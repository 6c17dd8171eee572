// Screen-state rules that a small slip breaks without any other test
// noticing: the reset of tab stops, the scrollback limit against an active
// area taller than a page, blank continuation rows on reflow, erasing with a
// background colour and the SGR resets.
#include <gtest/gtest.h>

#include "terminal/page_list.h"
#include "terminal/sgr.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/terminal.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::terminal {
namespace {

using testing::grow_labelled;
using testing::label_of;
using testing::page_count;
using testing::screen_text;
using testing::TestTerminal;

constexpr uint64_t kBlock = 589824;

TEST(ScreenFaults, FullResetBringsBackTheDefaultTabStops) {
  TestTerminal t(40, 3);
  t->tabstops.clear();
  t->tabstops.set(3);
  t->full_reset();
  for (uint64_t col = 1; col < 40; ++col) EXPECT_EQ(t->tabstops.get(col), col % 8 == 0) << col;
}

// 1000 rows at 80 columns need two pages; the floor of the limit is three
// blocks. With the first page copied to a larger block, the limit is reached
// while the list holds fewer rows than the active area plus one page: the
// oldest page must stay.
TEST(ScreenFaults, ScrollbackLimitNeverPrunesIntoTheActiveArea) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 1000, 0));
  ASSERT_EQ(list.min_max_bytes, 3 * kBlock);
  testing::label_all(list);
  ASSERT_TRUE(list.increase_capacity(list.first, PageList::CapacityField::grapheme_bytes));
  ASSERT_GT(list.page_bytes, 2 * kBlock);
  uint32_t counter = 5000;
  grow_labelled(list, 2 * 582 - 1000 + 1, counter);  // the second page fills, a third is needed
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(page_count(list), 3u);
  EXPECT_EQ(list.total_rows, 2u * 582 + 1);
  EXPECT_EQ(label_of(PageList::Pin{list.first, 0, 0, false}), 1u) << "the oldest row is gone";
  EXPECT_EQ(list.min_serial, 0u);
  EXPECT_TRUE(testing::pins_are_valid(list));
}

// A row left blank inside a soft-wrapped line (a shell's redraw erased it)
// is part of that line: it adds no line break when the line is laid out again.
TEST(ScreenFaults, ReflowAddsNoLineBreakForABlankContinuationRow) {
  TestTerminal t(10, 5);
  ASSERT_TRUE(t->print_string("0123456789a"));
  const Page& page = t.screen().page_list.first->page;
  ASSERT_TRUE(page.get_row(1).wrap_continuation());
  t->erase_line(Terminal::EraseLine::complete, false);
  ASSERT_TRUE(t->print_string("\nnext"));
  ASSERT_TRUE(t->resize(20, 5));
  EXPECT_EQ(screen_text(t.t), "0123456789next");
}

// Erasing with a background colour set colours every erased cell, the
// last column included (a full-screen program paints its background so).
TEST(ScreenFaults, EraseWithABackgroundColourColoursEveryErasedCell) {
  const auto coloured = [](TestTerminal& t, uint16_t y) {
    std::string out;
    const auto pin = t.screen().page_list.pin(Point{Point::Tag::active, {0, y}});
    const Cell* cs = pin->node->page.get_cells(pin->row());
    for (uint16_t x = 0; x < t->cols; ++x) out += cs[x].content_tag() == Cell::ContentTag::bg_color_palette ? '#' : '.';
    return out;
  };
  TestTerminal t(6, 3);
  testing::load(t.t, "abcdef\nghijkl\nmnopqr");
  ASSERT_TRUE(t->set_attribute(sgr::Attribute::with_index(sgr::Attribute::Tag::bg_8, 4)));
  t->set_cursor_pos(1, 3);
  t->erase_line(Terminal::EraseLine::right, false);
  EXPECT_EQ(coloured(t, 0), "..####");
  t->set_cursor_pos(2, 4);
  t->erase_chars(9);
  EXPECT_EQ(coloured(t, 1), "...###");
  t->erase_display(Terminal::EraseDisplay::complete, false);
  for (uint16_t y = 0; y < 3; ++y) EXPECT_EQ(coloured(t, y), "######") << y;
}

// Each SGR reset clears what its attribute set and nothing else; 22 ends
// faint as well as bold.
TEST(ScreenFaults, SgrResetsClearTheirOwnFlags) {
  using Tag = sgr::Attribute::Tag;
  struct Case {
    Tag set, reset;
    uint16_t flag;
  };
  const Case cases[] = {
      {Tag::bold, Tag::reset_bold, Style::kBold},           {Tag::faint, Tag::reset_bold, Style::kFaint},
      {Tag::italic, Tag::reset_italic, Style::kItalic},     {Tag::overline, Tag::reset_overline, Style::kOverline},
      {Tag::blink, Tag::reset_blink, Style::kBlink},        {Tag::inverse, Tag::reset_inverse, Style::kInverse},
      {Tag::invisible, Tag::reset_invisible, Style::kInvisible},
      {Tag::strikethrough, Tag::reset_strikethrough, Style::kStrikethrough},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.set));
    Style st;
    st.flags = Style::kItalic;  // a flag of another attribute, which stays
    if (c.flag == Style::kItalic) st.flags = Style::kBold;
    const uint16_t other = st.flags;
    ASSERT_TRUE(sgr::apply(st, sgr::Attribute::of(c.set)));
    EXPECT_TRUE(st.flags & c.flag);
    ASSERT_TRUE(sgr::apply(st, sgr::Attribute::of(c.reset)));
    EXPECT_EQ(st.flags, other);
  }
}

}  // namespace
}  // namespace halvane::terminal
