/*
 * Exercises a screen through its cursor: the styles and links it interns, its movement between
 * pages, scrolling, clearing, wrap state and the growth of full pages. Tests build a screen
 * through a fixture, act on it, then compare the visible text or look directly at rows, cells and
 * reference counts. Changing cursor.style has no effect on the page until manual_style_update is
 * called, so the tests pair the two. Growth can replace a page's memory, so tests that cause it
 * fetch the page from the cursor again instead of keeping a reference.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/screen_text.h"

namespace halvane::terminal {
namespace {

using testing::frame_text;

// Owns one screen from creation to the end of the test. The arrow reaches the screen's members,
// while helpers that take a Screen& are given *s.s.
struct ScreenFixture {
  Screen* s = nullptr;
  ScreenFixture(uint16_t cols, uint16_t rows, uint64_t scrollback) {
    Screen::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    auto made = Screen::create(heap_allocator(), mmap_page_allocator(), o);
    EXPECT_TRUE(made);
    s = *made;
  }
  ~ScreenFixture() { Screen::destroy(s); }
  Screen* operator->() { return s; }
};

// Stores the characters straight into the cells, without going through printing, one byte to a
// cell. The text must fit the row, as the width is not checked, and the cursor is left at column 0
// of row y.
void write_row(Screen& s, uint16_t y, const char* text) {
  s.cursor_absolute(0, y);
  Cell* cs = s.cursor_page().get_cells(*s.cursor.cached_row);
  for (uint16_t x = 0; text[x] != 0; ++x) cs[x] = Cell::with_codepoint(static_cast<uint8_t>(text[x]));
}

TEST(ScreenTest, NewScreen) {
  ScreenFixture s(80, 24, 10'000'000);
  EXPECT_EQ(s->cursor.x, 0);
  EXPECT_EQ(s->cursor.y, 0);
  EXPECT_EQ(s->cursor.style_id, 0);
  EXPECT_EQ(s->page_list.tracked_pins.size(), 2u);
  EXPECT_FALSE(s->scrollback_disabled);
  EXPECT_EQ(s->page_list.min_max_bytes, 1'179'648u);
  ScreenFixture none(80, 600, 0);
  EXPECT_TRUE(none->scrollback_disabled);
  // Half as much again as for the 24-row screen, although this one asks for no scrollback.
  EXPECT_EQ(none->page_list.min_max_bytes, 1'769'472u);
}

TEST(ScreenTest, MovingMarksOnlyTheRowsLeftAndEntered) {
  ScreenFixture s(10, 5, 0);
  for (uint16_t y = 0; y < 5; ++y) s->page_list.first->page.get_row(y).set_dirty(false);
  // The cursor is already at the origin, so this move changes nothing and must mark nothing.
  s->cursor_absolute(0, 0);
  for (uint16_t y = 0; y < 5; ++y) EXPECT_FALSE(s->page_list.first->page.get_row(y).dirty());
  // A change of column alone still marks the row.
  s->cursor_absolute(1, 0);
  EXPECT_TRUE(s->page_list.first->page.get_row(0).dirty());
  s->cursor_absolute(1, 3);
  EXPECT_TRUE(s->page_list.first->page.get_row(3).dirty());
  // Row 2 was only passed over on the way from row 0 to row 3.
  EXPECT_FALSE(s->page_list.first->page.get_row(2).dirty());
  EXPECT_EQ(s->cursor.cached_cell, &s->page_list.first->page.get_cells(s->page_list.first->page.get_row(3))[1]);
}

// A screen taller than one page, so the cursor can cross a page boundary.
TEST(ScreenTest, StyleAndHyperlinkMoveWithTheCursorAcrossPages) {
  ScreenFixture s(80, 600, 10'000'000);
  ASSERT_NE(s->page_list.first, s->page_list.last);
  s->cursor.style.flags = Style::kBold;
  ASSERT_TRUE(s->manual_style_update());
  ASSERT_TRUE(s->start_hyperlink("https://example.com", std::nullopt));
  Page& first = s->page_list.first->page;
  // No cell uses the style, so this single entry is kept alive by the cursor alone.
  EXPECT_EQ(first.styles.living, 1u);
  // The counter starts at 0: the link took number 0 and left 1 for the next.
  EXPECT_EQ(s->cursor.next_implicit_link_id, 1u);
  // Row 599 lies on the last page. The cursor held the only reference in the first page, so that
  // set must empty as the style is interned in the other.
  s->cursor_absolute(0, 599);
  Page& last = s->page_list.last->page;
  EXPECT_EQ(first.styles.living, 0u);
  EXPECT_EQ(last.styles.living, 1u);
  EXPECT_NE(s->cursor.style_id, 0);
  EXPECT_TRUE(s->cursor.style.bold());
  ASSERT_NE(s->cursor.hyperlink, nullptr);
  EXPECT_EQ(std::get<uint32_t>(s->cursor.hyperlink->id), 1u) << "a new implicit number in the new page";
  EXPECT_EQ(last.hyperlink_entry(s->cursor.hyperlink_id).uri_text(last), "https://example.com");
  EXPECT_TRUE(last.verify_integrity());
}

TEST(ScreenTest, SameStyleTwiceKeepsTheIdAndCount) {
  ScreenFixture s(10, 5, 0);
  s->cursor.style.fg_color = Color::palette(3);
  ASSERT_TRUE(s->manual_style_update());
  const uint16_t id = s->cursor.style_id;
  // The update releases the cursor's reference before adding it again, so the entry has no user
  // for a moment; the same id must still come back, counted once.
  ASSERT_TRUE(s->manual_style_update());
  EXPECT_EQ(s->cursor.style_id, id);
  EXPECT_EQ(s->cursor_page().styles.living, 1u);
  // The default style is not interned: it is id 0 and leaves the set empty.
  s->cursor.style = Style{};
  ASSERT_TRUE(s->manual_style_update());
  EXPECT_EQ(s->cursor.style_id, 0);
  EXPECT_EQ(s->cursor_page().styles.living, 0u);
}

TEST(ScreenTest, AFullStyleSetDoublesThePage) {
  ScreenFixture s(10, 5, 0);
  Page& page = s->cursor_page();
  const uint16_t cap = page.capacity.styles;
  // Cells hold the styles so that each stays in the set.
  int i = 0;
  // The limit of four times the capacity ends the loop if the page never grows.
  while (s->cursor_page().capacity.styles == cap && i < 4 * cap) {
    // The low and high bytes of i go into separate channels, so colours do not repeat after 255: i
    // = 300 gives (44, 1, 1).
    s->cursor.style.fg_color = Color::rgb(RGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 1});
    ASSERT_TRUE(s->manual_style_update());
    // Without this extra reference the next update would release the entry and the set would not
    // fill up.
    s->cursor_page().styles.use(s->cursor_page().base(), s->cursor.style_id);
    ++i;
  }
  EXPECT_EQ(s->cursor_page().capacity.styles, 2 * cap);
  EXPECT_NE(s->cursor.style_id, 0);
  // The enlarged page has its own memory, so the cached pointers must match what the pin resolves
  // to now.
  EXPECT_EQ(s->cursor.cached_row, &s->cursor.pin->row());
  EXPECT_EQ(s->cursor.cached_cell, &s->cursor.pin->cell());
}

TEST(ScreenTest, ExplicitIdsShareAnEntryImplicitOnesDoNot) {
  ScreenFixture s(10, 5, 0);
  ASSERT_TRUE(s->start_hyperlink("u", std::optional<std::string_view>("a")));
  const uint16_t first = s->cursor.hyperlink_id;
  // Putting the link on a cell gives the entry a second user, so it outlives the release that
  // begins the next start_hyperlink.
  s->cursor_set_hyperlink().ok();
  ASSERT_TRUE(s->start_hyperlink("u", std::optional<std::string_view>("a")));
  EXPECT_EQ(s->cursor.hyperlink_id, first);
  ASSERT_TRUE(s->start_hyperlink("u", std::nullopt));
  ASSERT_TRUE(s->start_hyperlink("u", std::nullopt));
  // Both implicit links have the same URI, yet each takes its own number, 0 and then 1.
  EXPECT_EQ(s->cursor.next_implicit_link_id, 2u);
  s->end_hyperlink();
  // The second call finds id 0 and returns without releasing anything.
  s->end_hyperlink();
  EXPECT_EQ(s->cursor.hyperlink, nullptr);
  EXPECT_TRUE(s->cursor_page().verify_integrity());
}

TEST(ScreenTest, ScrollAboveAtTheBottomWithScrollback) {
  ScreenFixture s(10, 3, 10'000'000);
  write_row(*s.s, 0, "a");
  write_row(*s.s, 1, "b");
  write_row(*s.s, 2, "c");
  s->cursor_absolute(0, 2);
  ASSERT_TRUE(s->cursor_scroll_above());
  // Row "a" has moved into scrollback. The new blank row at the bottom does not show in the text,
  // but it is the fourth in total_rows.
  EXPECT_EQ(frame_text(*s.s, Point::Tag::screen), "a\nb\nc");
  EXPECT_EQ(frame_text(*s.s), "b\nc");
  EXPECT_EQ(s->cursor.y, 2);
  EXPECT_TRUE(s->image_storage.dirty);
  EXPECT_EQ(s->page_list.total_rows, 4u);
}

TEST(ScreenTest, ScrollAboveWithoutScrollbackDropsTheTopRow) {
  ScreenFixture s(10, 3, 0);
  write_row(*s.s, 0, "a");
  write_row(*s.s, 1, "b");
  write_row(*s.s, 2, "c");
  // The pin marks the row holding "b", which must be followed from row 1 to row 0 when "a" is
  // dropped.
  auto tracked = s->page_list.track_pin(PageList::Pin{s->page_list.first, 1, 0, false});
  ASSERT_TRUE(tracked);
  s->cursor_absolute(0, 2);
  ASSERT_TRUE(s->cursor_scroll_above());
  EXPECT_EQ(frame_text(*s.s, Point::Tag::screen), "b\nc");
  EXPECT_EQ((*tracked)->y, 0);
  EXPECT_EQ(s->cursor.y, 2);
  EXPECT_EQ(s->page_list.total_rows, 3u);
}

TEST(ScreenTest, ScrollAboveInTheMiddleKeepsTheRowsBelow) {
  ScreenFixture s(10, 5, 10'000'000);
  const char* rows[] = {"0", "1", "2", "3", "4"};
  for (uint16_t y = 0; y < 5; ++y) write_row(*s.s, y, rows[y]);
  s->cursor_absolute(0, 2);
  ASSERT_TRUE(s->cursor_scroll_above());
  // Rows 0 to 2 shift up by one and leave a blank at the cursor's row, while "3" and "4" stay
  // where they were. The full text below has six lines because "0" is kept in scrollback.
  EXPECT_EQ(frame_text(*s.s), "1\n2\n\n3\n4");
  EXPECT_EQ(frame_text(*s.s, Point::Tag::screen), "0\n1\n2\n\n3\n4");
  EXPECT_EQ(s->cursor.y, 2);
}

TEST(ScreenTest, ScrolledRowTakesTheBackgroundColour) {
  ScreenFixture s(4, 2, 10'000'000);
  s->cursor.style.bg_color = Color::palette(4);
  ASSERT_TRUE(s->manual_style_update());
  s->cursor_absolute(0, 1);
  ASSERT_TRUE(s->cursor_scroll_above());
  const Cell* cs = s->cursor_page().get_cells(*s->cursor.cached_row);
  for (int x = 0; x < 4; ++x) {
    // The colour is stored in the cell's own content, in place of a codepoint.
    EXPECT_EQ(cs[x].content_tag(), Cell::ContentTag::bg_color_palette);
    EXPECT_EQ(cs[x].color_palette(), 4);
  }
  s->cursor.style = Style{};
  ASSERT_TRUE(s->manual_style_update());
  ASSERT_TRUE(s->cursor_scroll_above());
  cs = s->cursor_page().get_cells(*s->cursor.cached_row);
  // With the default style the new row's cells are all zero bits.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(cs[x].raw, 0u);
}

TEST(ScreenTest, ClearRowsProtectedKeepsProtectedCellsAndWrap) {
  ScreenFixture s(4, 2, 0);
  write_row(*s.s, 0, "abcd");
  Row& row = s->page_list.first->page.get_row(0);
  Cell* cs = s->page_list.first->page.get_cells(row);
  cs[1].set_protected(true);
  row.set_wrap(true);
  s->clear_rows(Point{Point::Tag::active, {0, 0}}, Point{Point::Tag::active, {0, 0}}, true);
  // Only the protected "b" survives: "a" becomes a space, and the blanks after "b" are trimmed
  // from the text.
  EXPECT_EQ(frame_text(*s.s), " b");
  EXPECT_TRUE(row.wrap());
  // The unprotected clear removes "b" as well and, unlike the one before, resets the row's wrap
  // flag.
  s->clear_rows(Point{Point::Tag::active, {0, 0}}, std::nullopt, false);
  EXPECT_EQ(frame_text(*s.s), "");
  EXPECT_FALSE(row.wrap());
  EXPECT_TRUE(row.dirty());
}

TEST(ScreenTest, SplitCellBoundaryBlanksAStraddlingWideCharacter) {
  ScreenFixture s(8, 2, 0);
  write_row(*s.s, 0, "abcdefgh");
  Cell* cs = s->cursor_page().get_cells(*s->cursor.cached_row);
  cs[4].set_wide(Cell::Wide::wide);
  cs[5] = Cell{};
  cs[5].set_wide(Cell::Wide::spacer_tail);
  // Column 5 is the tail of the wide character at column 4, so the boundary cuts it in two and
  // both halves are blanked.
  s->split_cell_boundary(5);
  EXPECT_EQ(frame_text(*s.s), "abcd  gh");
  cs[7] = Cell{};
  cs[7].set_wide(Cell::Wide::spacer_head);
  s->cursor.cached_row->set_wrap(true);
  // Column 8 is one past the last cell, the right edge of the row, where a spacer head may stand
  // in column 7.
  s->split_cell_boundary(8);
  EXPECT_EQ(cs[7].wide(), Cell::Wide::narrow);
}

TEST(ScreenTest, ResetWrapClearsTheSpacerHeadAndContinuation) {
  ScreenFixture s(4, 2, 0);
  Page& page = s->cursor_page();
  page.get_row(0).set_wrap(true);
  // A soft wrap is recorded on both rows, so the reset has to clear the flag on the row below too.
  page.get_row(1).set_wrap_continuation(true);
  page.get_cells(page.get_row(0))[3].set_wide(Cell::Wide::spacer_head);
  s->cursor.pending_wrap = true;
  s->cursor_reset_wrap();
  EXPECT_FALSE(s->cursor.pending_wrap);
  EXPECT_FALSE(page.get_row(0).wrap());
  EXPECT_FALSE(page.get_row(1).wrap_continuation());
  EXPECT_EQ(page.get_cells(page.get_row(0))[3].wide(), Cell::Wide::narrow);
}

TEST(ScreenTest, AppendGraphemeEnlargesAFullPage) {
  // Wide enough that its cells, each holding at most the longest grapheme,
  // can fill the grapheme memory.
  ScreenFixture s(80, 2, 0);
  // Fill the grapheme memory from other cells until an append fails.
  Page* page = &s->cursor_page();
  const uint32_t cap = page->capacity.grapheme_bytes;
  uint16_t x = 0;
  while (s->cursor_page().capacity.grapheme_bytes == cap) {
    // The cell is fetched on every turn because an append may replace the page. Columns wrap
    // round, so turn 80 returns to cell 0 and adds a second mark there.
    Cell& c = s->cursor.cached_cell[x % 80];
    c.set_codepoint('a');
    ASSERT_TRUE(s->append_grapheme(c, 0x301));
    ++x;
  }
  EXPECT_GT(s->cursor_page().capacity.grapheme_bytes, cap);
  EXPECT_TRUE(s->cursor_page().verify_integrity());
}

}  // namespace
}  // namespace halvane::terminal
