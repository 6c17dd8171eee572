#include "terminal/screen.h"

#include <gtest/gtest.h>

#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/screen_text.h"

namespace halvane::terminal {
namespace {

using testing::frameText;

struct ScreenFixture {
  Screen* s = nullptr;
  ScreenFixture(uint16_t cols, uint16_t rows, uint64_t scrollback) {
    Screen::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    auto made = Screen::create(heap_allocator(), mmapPageAllocator(), o);
    EXPECT_TRUE(made);
    s = *made;
  }
  ~ScreenFixture() { Screen::destroy(s); }
  Screen* operator->() { return s; }
};

void writeRow(Screen& s, uint16_t y, const char* text) {
  s.cursorAbsolute(0, y);
  Cell* cs = s.cursorPage().getCells(*s.cursor.cached_row);
  for (uint16_t x = 0; text[x] != 0; ++x) cs[x] = Cell::withCodepoint(static_cast<uint8_t>(text[x]));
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
  EXPECT_EQ(none->page_list.min_max_bytes, 1'769'472u);
}

TEST(ScreenTest, MovingMarksOnlyTheRowsLeftAndEntered) {
  ScreenFixture s(10, 5, 0);
  for (uint16_t y = 0; y < 5; ++y) s->page_list.first->page.getRow(y).setDirty(false);
  s->cursorAbsolute(0, 0);
  for (uint16_t y = 0; y < 5; ++y) EXPECT_FALSE(s->page_list.first->page.getRow(y).dirty());
  s->cursorAbsolute(1, 0);
  EXPECT_TRUE(s->page_list.first->page.getRow(0).dirty());
  s->cursorAbsolute(1, 3);
  EXPECT_TRUE(s->page_list.first->page.getRow(3).dirty());
  EXPECT_FALSE(s->page_list.first->page.getRow(2).dirty());
  EXPECT_EQ(s->cursor.cached_cell, &s->page_list.first->page.getCells(s->page_list.first->page.getRow(3))[1]);
}

// A screen taller than one page, so the cursor can cross a page boundary.
TEST(ScreenTest, StyleAndHyperlinkMoveWithTheCursorAcrossPages) {
  ScreenFixture s(80, 600, 10'000'000);
  ASSERT_NE(s->page_list.first, s->page_list.last);
  s->cursor.style.flags = Style::kBold;
  ASSERT_TRUE(s->manualStyleUpdate());
  ASSERT_TRUE(s->startHyperlink("https://example.com", std::nullopt));
  Page& first = s->page_list.first->page;
  EXPECT_EQ(first.styles.living, 1u);
  EXPECT_EQ(s->cursor.next_implicit_link_id, 1u);
  s->cursorAbsolute(0, 599);
  Page& last = s->page_list.last->page;
  EXPECT_EQ(first.styles.living, 0u);
  EXPECT_EQ(last.styles.living, 1u);
  EXPECT_NE(s->cursor.style_id, 0);
  EXPECT_TRUE(s->cursor.style.bold());
  ASSERT_NE(s->cursor.hyperlink, nullptr);
  EXPECT_EQ(std::get<uint32_t>(s->cursor.hyperlink->id), 1u) << "a new implicit number in the new page";
  EXPECT_EQ(last.hyperlinkEntry(s->cursor.hyperlink_id).uriText(last), "https://example.com");
  EXPECT_TRUE(last.verifyIntegrity());
}

TEST(ScreenTest, SameStyleTwiceKeepsTheIdAndCount) {
  ScreenFixture s(10, 5, 0);
  s->cursor.style.fg_color = Color::palette(3);
  ASSERT_TRUE(s->manualStyleUpdate());
  const uint16_t id = s->cursor.style_id;
  ASSERT_TRUE(s->manualStyleUpdate());
  EXPECT_EQ(s->cursor.style_id, id);
  EXPECT_EQ(s->cursorPage().styles.living, 1u);
  s->cursor.style = Style{};
  ASSERT_TRUE(s->manualStyleUpdate());
  EXPECT_EQ(s->cursor.style_id, 0);
  EXPECT_EQ(s->cursorPage().styles.living, 0u);
}

TEST(ScreenTest, AFullStyleSetDoublesThePage) {
  ScreenFixture s(10, 5, 0);
  Page& page = s->cursorPage();
  const uint16_t cap = page.capacity.styles;
  // Cells hold the styles so that each stays in the set.
  int i = 0;
  while (s->cursorPage().capacity.styles == cap && i < 4 * cap) {
    s->cursor.style.fg_color = Color::rgb(RGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 1});
    ASSERT_TRUE(s->manualStyleUpdate());
    s->cursorPage().styles.use(s->cursorPage().base(), s->cursor.style_id);
    ++i;
  }
  EXPECT_EQ(s->cursorPage().capacity.styles, 2 * cap);
  EXPECT_NE(s->cursor.style_id, 0);
  EXPECT_EQ(s->cursor.cached_row, &s->cursor.pin->row());
  EXPECT_EQ(s->cursor.cached_cell, &s->cursor.pin->cell());
}

TEST(ScreenTest, ExplicitIdsShareAnEntryImplicitOnesDoNot) {
  ScreenFixture s(10, 5, 0);
  ASSERT_TRUE(s->startHyperlink("u", std::optional<std::string_view>("a")));
  const uint16_t first = s->cursor.hyperlink_id;
  s->cursorSetHyperlink().ok();
  ASSERT_TRUE(s->startHyperlink("u", std::optional<std::string_view>("a")));
  EXPECT_EQ(s->cursor.hyperlink_id, first);
  ASSERT_TRUE(s->startHyperlink("u", std::nullopt));
  ASSERT_TRUE(s->startHyperlink("u", std::nullopt));
  EXPECT_EQ(s->cursor.next_implicit_link_id, 2u);
  s->endHyperlink();
  s->endHyperlink();
  EXPECT_EQ(s->cursor.hyperlink, nullptr);
  EXPECT_TRUE(s->cursorPage().verifyIntegrity());
}

TEST(ScreenTest, ScrollAboveAtTheBottomWithScrollback) {
  ScreenFixture s(10, 3, 10'000'000);
  writeRow(*s.s, 0, "a");
  writeRow(*s.s, 1, "b");
  writeRow(*s.s, 2, "c");
  s->cursorAbsolute(0, 2);
  ASSERT_TRUE(s->cursorScrollAbove());
  EXPECT_EQ(frameText(*s.s, Point::Tag::screen), "a\nb\nc");
  EXPECT_EQ(frameText(*s.s), "b\nc");
  EXPECT_EQ(s->cursor.y, 2);
  EXPECT_TRUE(s->image_storage.dirty);
  EXPECT_EQ(s->page_list.total_rows, 4u);
}

TEST(ScreenTest, ScrollAboveWithoutScrollbackDropsTheTopRow) {
  ScreenFixture s(10, 3, 0);
  writeRow(*s.s, 0, "a");
  writeRow(*s.s, 1, "b");
  writeRow(*s.s, 2, "c");
  auto tracked = s->page_list.trackPin(PageList::Pin{s->page_list.first, 1, 0, false});
  ASSERT_TRUE(tracked);
  s->cursorAbsolute(0, 2);
  ASSERT_TRUE(s->cursorScrollAbove());
  EXPECT_EQ(frameText(*s.s, Point::Tag::screen), "b\nc");
  EXPECT_EQ((*tracked)->y, 0);
  EXPECT_EQ(s->cursor.y, 2);
  EXPECT_EQ(s->page_list.total_rows, 3u);
}

TEST(ScreenTest, ScrollAboveInTheMiddleKeepsTheRowsBelow) {
  ScreenFixture s(10, 5, 10'000'000);
  const char* rows[] = {"0", "1", "2", "3", "4"};
  for (uint16_t y = 0; y < 5; ++y) writeRow(*s.s, y, rows[y]);
  s->cursorAbsolute(0, 2);
  ASSERT_TRUE(s->cursorScrollAbove());
  EXPECT_EQ(frameText(*s.s), "1\n2\n\n3\n4");
  EXPECT_EQ(frameText(*s.s, Point::Tag::screen), "0\n1\n2\n\n3\n4");
  EXPECT_EQ(s->cursor.y, 2);
}

TEST(ScreenTest, ScrolledRowTakesTheBackgroundColour) {
  ScreenFixture s(4, 2, 10'000'000);
  s->cursor.style.bg_color = Color::palette(4);
  ASSERT_TRUE(s->manualStyleUpdate());
  s->cursorAbsolute(0, 1);
  ASSERT_TRUE(s->cursorScrollAbove());
  const Cell* cs = s->cursorPage().getCells(*s->cursor.cached_row);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(cs[x].contentTag(), Cell::ContentTag::bg_color_palette);
    EXPECT_EQ(cs[x].colorPalette(), 4);
  }
  s->cursor.style = Style{};
  ASSERT_TRUE(s->manualStyleUpdate());
  ASSERT_TRUE(s->cursorScrollAbove());
  cs = s->cursorPage().getCells(*s->cursor.cached_row);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(cs[x].raw, 0u);
}

TEST(ScreenTest, ClearRowsProtectedKeepsProtectedCellsAndWrap) {
  ScreenFixture s(4, 2, 0);
  writeRow(*s.s, 0, "abcd");
  Row& row = s->page_list.first->page.getRow(0);
  Cell* cs = s->page_list.first->page.getCells(row);
  cs[1].setProtected(true);
  row.setWrap(true);
  s->clearRows(Point{Point::Tag::active, {0, 0}}, Point{Point::Tag::active, {0, 0}}, true);
  EXPECT_EQ(frameText(*s.s), " b");
  EXPECT_TRUE(row.wrap());
  s->clearRows(Point{Point::Tag::active, {0, 0}}, std::nullopt, false);
  EXPECT_EQ(frameText(*s.s), "");
  EXPECT_FALSE(row.wrap());
  EXPECT_TRUE(row.dirty());
}

TEST(ScreenTest, SplitCellBoundaryBlanksAStraddlingWideCharacter) {
  ScreenFixture s(8, 2, 0);
  writeRow(*s.s, 0, "abcdefgh");
  Cell* cs = s->cursorPage().getCells(*s->cursor.cached_row);
  cs[4].setWide(Cell::Wide::wide);
  cs[5] = Cell{};
  cs[5].setWide(Cell::Wide::spacer_tail);
  s->splitCellBoundary(5);
  EXPECT_EQ(frameText(*s.s), "abcd  gh");
  cs[7] = Cell{};
  cs[7].setWide(Cell::Wide::spacer_head);
  s->cursor.cached_row->setWrap(true);
  s->splitCellBoundary(8);
  EXPECT_EQ(cs[7].wide(), Cell::Wide::narrow);
}

TEST(ScreenTest, ResetWrapClearsTheSpacerHeadAndContinuation) {
  ScreenFixture s(4, 2, 0);
  Page& page = s->cursorPage();
  page.getRow(0).setWrap(true);
  page.getRow(1).setWrapContinuation(true);
  page.getCells(page.getRow(0))[3].setWide(Cell::Wide::spacer_head);
  s->cursor.pending_wrap = true;
  s->cursorResetWrap();
  EXPECT_FALSE(s->cursor.pending_wrap);
  EXPECT_FALSE(page.getRow(0).wrap());
  EXPECT_FALSE(page.getRow(1).wrapContinuation());
  EXPECT_EQ(page.getCells(page.getRow(0))[3].wide(), Cell::Wide::narrow);
}

TEST(ScreenTest, AppendGraphemeEnlargesAFullPage) {
  // Wide enough that its cells, each holding at most the longest grapheme,
  // can fill the grapheme memory.
  ScreenFixture s(80, 2, 0);
  // Fill the grapheme memory from other cells until an append fails.
  Page* page = &s->cursorPage();
  const uint32_t cap = page->capacity.grapheme_bytes;
  uint16_t x = 0;
  while (s->cursorPage().capacity.grapheme_bytes == cap) {
    Cell& c = s->cursor.cached_cell[x % 80];
    c.setCodepoint('a');
    ASSERT_TRUE(s->appendGrapheme(c, 0x301));
    ++x;
  }
  EXPECT_GT(s->cursorPage().capacity.grapheme_bytes, cap);
  EXPECT_TRUE(s->cursorPage().verifyIntegrity());
}

}  // namespace
}  // namespace halvane::terminal
