/*
 * Tests how a page copies, moves and clears cells together with what they refer to: styles,
 * hyperlinks and grapheme runs. Two helpers write a styled or a linked cell so that the cell ends
 * up with the one reference taken for it. A test then runs an operation and compares flags,
 * reference counts and free chunks with the expected ones. The check with RefCheck::exact holds
 * only when the counts equal the number of cells, so a page on which a test keeps a reference of
 * its own can't pass it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::page_is_sound;
using testing::small_capacity;

// Equal i gives equal styles, which share one id in a page, so a test picks by number which cells
// count towards the same reference.
Style palette_style(uint8_t i) {
  Style s;
  s.fg_color = Color::palette(i);
  return s;
}

// Writes a styled cell and takes the reference the cell holds.
void put_styled(Page& page, Row& row, uint16_t x, uint32_t cp, const Style& style) {
  Cell& c = page.get_cells(row)[x];
  // This replaces the whole cell word without giving back a style, link or grapheme the cell held
  // before, so the helper is meant for cells that hold none.
  c = Cell::with_codepoint(cp);
  const auto id = page.add_style(style);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(id);
  c.set_style_id(*id);
  // The integrity check refuses a styled cell in a row without this mark (UnmarkedStyleRow).
  row.set_styled(true);
}

// The count of a new link goes 1, 2, 1: the insertion takes a reference, set_hyperlink takes
// another for the cell, and the release drops the first. Without the release an exact check would
// find one reference more than there are cells. set_hyperlink also marks the row.
void put_linked(Page& page, Row& row, uint16_t x, uint32_t cp, const Hyperlink& link) {
  Cell& c = page.get_cells(row)[x];
  c = Cell::with_codepoint(cp);
  const auto id = page.insert_hyperlink(link);
  ASSERT_TRUE(id) << error_name(id.error());
  ASSERT_TRUE(page.set_hyperlink(row, c, *id));
  page.release_hyperlink(*id);  // the cell holds the one reference
}

TEST(PageCopy, FullRowWithStylesKeepsTheirIdsInAnotherPage) {
  OwnedPage src(small_capacity(20, 4), 4);
  OwnedPage dst(small_capacity(20, 4), 4);
  Row& s = src->get_row(1);
  put_styled(*src, s, 2, 'a', palette_style(1));
  put_styled(*src, s, 5, 'b', palette_style(2));
  put_styled(*src, s, 6, 'c', palette_style(2));
  src->get_cells(s)[0] = Cell::with_codepoint('x');
  s.set_wrap(true);

  Row& d = dst->get_row(3);
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 0, 20));
  const Cell* dc = dst->get_cells(d);
  // The destination starts without styles, so the ids of the source are free there and the copied
  // cells can keep them.
  EXPECT_EQ(dc[2].style_id(), src->get_cells(s)[2].style_id());
  EXPECT_EQ(dc[5].style_id(), src->get_cells(s)[5].style_id());
  EXPECT_EQ(dc[0].codepoint(), uint32_t{'x'});
  // Cells 5 and 6 share palette style 2, cell 2 alone has style 1.
  EXPECT_EQ(dst->styles.item(dst->base(), dc[5].style_id()).ref, 2);
  EXPECT_EQ(dst->styles.item(dst->base(), dc[2].style_id()).ref, 1);
  EXPECT_TRUE(dst->style(dc[5].style_id()).eql(palette_style(2)));
  EXPECT_TRUE(d.wrap());
  EXPECT_TRUE(d.styled());
  // The flags come from the source but the cell offset must not: row 3 still starts 3 * 20 * 8 =
  // 480 bytes into its own cells. With the value of source row 1, which is 160, two rows would
  // share cells.
  EXPECT_EQ(d.cells(), dst->cells.offset + 3 * 20 * 8u);
  EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
  EXPECT_TRUE(page_is_sound(*src, Page::RefCheck::exact));
}

TEST(PageCopy, PartialCopyKeepsTheDestinationsFlagsAndOtherCells) {
  OwnedPage src(small_capacity(10, 2), 2);
  OwnedPage dst(small_capacity(10, 2), 2);
  Row& s = src->get_row(0);
  for (uint16_t x = 0; x < 10; ++x) src->get_cells(s)[x] = Cell::with_codepoint('a' + x);
  s.set_semantic_prompt(Row::SemanticPrompt::prompt);
  s.set_dirty(true);
  Row& d = dst->get_row(1);
  for (uint16_t x = 0; x < 10; ++x) dst->get_cells(d)[x] = Cell::with_codepoint('0' + x);
  d.set_wrap(true);

  // The end is exclusive: columns 3, 4 and 5 are copied, which puts "def" between the
  // destination's "012" and "6789".
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 3, 6));
  std::string text;
  for (uint16_t x = 0; x < 10; ++x) text += static_cast<char>(dst->get_cells(d)[x].codepoint());
  EXPECT_EQ(text, "012def6789");
  // Wrap is set only in the destination and survives a partial copy, while the prompt mark and the
  // dirty flag of the source still come across.
  EXPECT_TRUE(d.wrap());
  EXPECT_EQ(d.semantic_prompt(), Row::SemanticPrompt::prompt);
  EXPECT_TRUE(d.dirty());

  // A full copy takes every flag from the source.
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 0, 10));
  // The source row never had wrap set, so a copy of the full width clears it.
  EXPECT_FALSE(d.wrap());
}

TEST(PageCopy, GraphemesAndLinksAreRecreatedInTheDestination) {
  OwnedPage src(small_capacity(10, 2), 2);
  OwnedPage dst(small_capacity(10, 2), 2);
  Row& s = src->get_row(0);
  Cell* sc = src->get_cells(s);
  sc[1] = Cell::with_codepoint('e');
  ASSERT_TRUE(src->append_grapheme(s, sc[1], 0x301));
  ASSERT_TRUE(src->append_grapheme(s, sc[1], 0x302));
  put_linked(*src, s, 4, 'l', Hyperlink{std::string("k"), "https://example.org/a"});
  // Only the cell is written; the row's placeholder flag stays unset in the source. The copy has
  // to find the codepoint itself to set the flag in the destination, as expected below.
  sc[7] = Cell::with_codepoint(kKittyPlaceholder);

  Row& d = dst->get_row(0);
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 0, 10));
  const Cell* dc = dst->get_cells(d);
  ASSERT_TRUE(dc[1].has_grapheme());
  const auto cps = dst->lookup_grapheme(dc[1]);
  ASSERT_TRUE(cps);
  // The run must arrive complete and in order; the base 'e' is stored in the cell and not in the
  // run.
  EXPECT_EQ(std::vector<uint32_t>(cps->begin(), cps->end()), (std::vector<uint32_t>{0x301, 0x302}));
  ASSERT_TRUE(dc[4].hyperlink());
  const auto& entry = dst->hyperlink_entry(*dst->lookup_hyperlink(dc[4]));
  EXPECT_EQ(entry.uri_text(*dst), "https://example.org/a");
  EXPECT_EQ(entry.id_text(*dst), "k");
  EXPECT_TRUE(d.kitty_virtual_placeholder());
  EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
}

TEST(PageCopy, AnEqualLinkInTheDestinationIsReusedWithoutNewStrings) {
  OwnedPage src(small_capacity(10, 2), 2);
  OwnedPage dst(small_capacity(10, 2), 2);
  const Hyperlink link{std::string("same"), "https://example.org/same"};
  Row& s = src->get_row(0);
  // This insertion keeps its reference although no cell uses the link, so the source is not put
  // through the exact check at the end.
  ASSERT_TRUE(src->insert_hyperlink(Hyperlink{1u, "https://other"}));  // different ids in each page
  put_linked(*src, s, 0, 'a', link);
  put_linked(*dst, dst->get_row(1), 0, 'b', link);
  const uint16_t dst_id = *dst->lookup_hyperlink(dst->get_cells(dst->get_row(1))[0]);
  const uint64_t free_before = dst->string_alloc.free_chunks(dst->base());

  Row& d = dst->get_row(0);
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 0, 10));
  // The copied cell must name the destination's id. The source's number could stand for another
  // link here, or for none.
  EXPECT_EQ(*dst->lookup_hyperlink(dst->get_cells(d)[0]), dst_id);
  // One reference is for the cell in row 1 and one for the copy in row 0.
  EXPECT_EQ(dst->hyperlink_set.item(dst->base(), dst_id).ref, 2);
  EXPECT_EQ(dst->string_alloc.free_chunks(dst->base()), free_before);
  EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
}

TEST(PageCopy, SpacerHeadOfANarrowerSourceBecomesNarrow) {
  OwnedPage src(small_capacity(10, 1), 1);
  OwnedPage dst(*std_capacity.adjust(80), 1);
  Row& s = src->get_row(0);
  Cell* sc = src->get_cells(s);
  sc[8] = Cell::with_codepoint('x');
  // Column 9 is the last of 10 here, the one place where a spacer head is valid.
  sc[9].set_wide(Cell::Wide::spacer_head);
  s.set_wrap(true);
  Row& d = dst->get_row(0);
  // The range covers the destination's 80 columns and so runs past the 10 the source has.
  ASSERT_TRUE(dst->clone_partial_row_from(*src, d, s, 0, 80));
  // In a page of 80 columns, column 9 is no longer the last one, and a spacer head left there
  // would fail the check with InvalidSpacerHead.
  EXPECT_EQ(dst->get_cells(d)[9].wide(), Cell::Wide::narrow);
  EXPECT_TRUE(page_is_sound(*dst));
}

TEST(PageCopy, FullDestinationStructuresNameTheirError) {
  OwnedPage src(small_capacity(10, 2), 2);
  // The blocks below share this source row. Cells are cleared between them where needed, so that a
  // copy meets only the shortage its block is about.
  Row& s = src->get_row(0);

  {  // No grapheme chunk left.
    Cell& c = src->get_cells(s)[0];
    c = Cell::with_codepoint('e');
    ASSERT_TRUE(src->append_grapheme(s, c, 0x301));
    Capacity cap = small_capacity(10, 2);
    cap.grapheme_bytes = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clone_partial_row_from(*src, dst->get_row(0), s, 0, 10).error(), Error::GraphemeAllocOutOfMemory);
    EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
    src->clear_cells(s, 0, 10);
  }
  {  // No room for the link's strings.
    // The 100 byte address needs more than the 64 string bytes the destination gets.
    put_linked(*src, s, 0, 'a', Hyperlink{1u, std::string(100, 'u')});
    Capacity cap = small_capacity(10, 2);
    cap.string_bytes = 64;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clone_partial_row_from(*src, dst->get_row(0), s, 0, 10).error(), Error::StringAllocOutOfMemory);
    EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
  }
  {  // No hyperlink set: the strings copied for it are given back.
    Capacity cap = small_capacity(10, 2);
    cap.hyperlink_bytes = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clone_partial_row_from(*src, dst->get_row(0), s, 0, 10).error(), Error::HyperlinkMapOutOfMemory);
    // The link in the source differs from both taken ones, so the copy needs a third id. Its
    // strings do fit, which makes this the case where they are stored first and must be freed
    // again.
    OwnedPage one(small_capacity(10, 2), 2);  // two usable hyperlink ids, both taken
    put_linked(*one, one->get_row(1), 0, 'z', Hyperlink{2u, "https://taken"});
    put_linked(*one, one->get_row(1), 1, 'z', Hyperlink{3u, "https://taken2"});
    const uint64_t free_before = one->string_alloc.free_chunks(one->base());
    const auto r = one->clone_partial_row_from(*src, one->get_row(0), s, 0, 10);
    ASSERT_FALSE(r);
    // Either error tells the caller that the set could not take the link, so the test does not fix
    // which one it is.
    EXPECT_TRUE(r.error() == Error::HyperlinkSetOutOfMemory || r.error() == Error::HyperlinkSetNeedsRehash)
        << error_name(r.error());
    EXPECT_EQ(one->string_alloc.free_chunks(one->base()), free_before);
    EXPECT_TRUE(page_is_sound(*one, Page::RefCheck::exact));
    src->clear_cells(s, 0, 10);
  }
  {  // No style room.
    put_styled(*src, s, 3, 'a', palette_style(9));
    Capacity cap = small_capacity(10, 2);
    cap.styles = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clone_partial_row_from(*src, dst->get_row(0), s, 0, 10).error(), Error::StyleSetOutOfMemory);
    EXPECT_TRUE(page_is_sound(*dst, Page::RefCheck::exact));
  }
}

TEST(PageCopy, SamePageCopyCountsOneLinkReferencePerCell) {
  OwnedPage page(small_capacity(10, 4), 4);
  Row& s = page->get_row(0);
  put_linked(*page, s, 0, 'a', Hyperlink{1u, "https://a"});
  // An equal link gets the id of the first, so row 0 holds two references to one entry.
  put_linked(*page, s, 1, 'b', Hyperlink{1u, "https://a"});
  put_styled(*page, s, 2, 'c', palette_style(4));
  const uint16_t link = *page->lookup_hyperlink(page->get_cells(s)[0]);
  Row& d = page->get_row(2);
  ASSERT_TRUE(page->clone_partial_row_from(*page, d, s, 0, 10));
  ASSERT_TRUE(page->clone_partial_row_from(*page, d, s, 0, 10));  // over itself again
  // Two cells in each of two rows make 4. Had the second copy not released the cells it overwrote,
  // the count would be 6.
  EXPECT_EQ(page->hyperlink_set.item(page->base(), link).ref, 4);
  EXPECT_EQ(page->styles.item(page->base(), page->get_cells(d)[2].style_id()).ref, 2);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageCopy, SamePageCopyIntoAFullMapTakesNoReference) {
  OwnedPage page(small_capacity(80, 4), 4);  // a hyperlink map of 64 slots, 48 of them usable
  Row& s = page->get_row(0);
  // These 48 cells use up the map, so the first linked cell of the copy would need a 49th entry.
  for (uint16_t x = 0; x < 48; ++x) put_linked(*page, s, x, 'a', Hyperlink{1u, "https://a"});
  const uint16_t link = *page->lookup_hyperlink(page->get_cells(s)[0]);
  EXPECT_EQ(page->clone_partial_row_from(*page, page->get_row(1), s, 0, 80).error(), Error::HyperlinkMapOutOfMemory);
  // The failed cell must leave no reference behind: a count of 49 for 48 linked cells would never
  // drop back to zero.
  EXPECT_EQ(page->hyperlink_set.item(page->base(), link).ref, 48);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageMove, FullRowOfGraphemesMovesWithoutCopying) {
  OwnedPage page(small_capacity(8, 3), 3);
  std::byte* base = page->base();
  Row& s = page->get_row(0);
  Cell* sc = page->get_cells(s);
  for (uint16_t x = 0; x < 8; ++x) {
    sc[x] = Cell::with_codepoint('a' + x);
    ASSERT_TRUE(page->append_grapheme(s, sc[x], 0x300 + x));
  }
  put_linked(*page, s, 3, 'l', Hyperlink{5u, "https://m"});
  sc[3].set_content_tag(Cell::ContentTag::codepoint);  // put_linked rewrote the cell
  // The map is keyed by the cell's offset, so the entry and chunk of cell 3 outlived the
  // overwrite. They are dropped here, or the map would hold 8 entries for 7 marked cells.
  page->clear_grapheme(sc[3]);
  const uint64_t free_before = page->grapheme_alloc.free_chunks(base);
  const auto slice_before = *page->grapheme_map.get(base, page->offset_of(&sc[1]));

  Row& d = page->get_row(2);
  page->move_cells(s, 0, d, 0, 8);
  const Cell* dc = page->get_cells(d);
  for (uint16_t x = 0; x < 8; ++x) EXPECT_EQ(sc[x].raw, 0u) << x;
  EXPECT_FALSE(s.grapheme());
  EXPECT_FALSE(s.hyperlink());
  EXPECT_FALSE(s.styled());
  EXPECT_TRUE(d.grapheme());
  EXPECT_TRUE(d.hyperlink());
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_before);
  // An unchanged offset shows that the run stayed in place and only its map key went from the
  // source cell to the destination cell.
  EXPECT_EQ(page->grapheme_map.get(base, page->offset_of(&dc[1]))->offset, slice_before.offset);
  EXPECT_EQ(page->lookup_grapheme(dc[7])->front(), 0x307u);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageMove, PartialMoveBetweenRowsKeepsStyles) {
  OwnedPage page(small_capacity(8, 3), 3);
  Row& s = page->get_row(0);
  put_styled(*page, s, 4, 'q', palette_style(3));
  Row& d = page->get_row(1);
  // Columns 3 to 5 go to 0 to 2, so the styled cell at 4 lands at 4 - 3 = 1.
  page->move_cells(s, 3, d, 0, 3);
  EXPECT_EQ(page->get_cells(d)[1].codepoint(), uint32_t{'q'});
  EXPECT_TRUE(d.styled());
  // The reference moves along with the cell: none is added for the destination or left with the
  // source.
  EXPECT_EQ(page->styles.item(page->base(), page->get_cells(d)[1].style_id()).ref, 1);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageClear, PartialAndWholeRowClears) {
  OwnedPage page(small_capacity(8, 2), 2);
  Row& row = page->get_row(0);
  Cell* cs = page->get_cells(row);
  cs[1] = Cell::with_codepoint('e');
  ASSERT_TRUE(page->append_grapheme(row, cs[1], 0x301));
  cs[5] = Cell::with_codepoint('f');
  ASSERT_TRUE(page->append_grapheme(row, cs[5], 0x302));
  put_styled(*page, row, 6, 'g', palette_style(1));
  put_linked(*page, row, 7, 'h', Hyperlink{1u, "https://c"});
  cs[2] = Cell::with_codepoint(kKittyPlaceholder);
  row.set_kitty_virtual_placeholder(true);

  page->clear_cells(row, 0, 3);  // graphemes elsewhere keep the flag
  // Cell 5 lies outside the cleared range and still has its grapheme, so the row mark has to stay.
  EXPECT_TRUE(row.grapheme());
  EXPECT_TRUE(row.kitty_virtual_placeholder());  // partial clears leave it
  EXPECT_EQ(cs[1].raw, 0u);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  page->clear_cells(row, 0, 8);
  EXPECT_FALSE(row.grapheme());
  EXPECT_FALSE(row.styled());
  EXPECT_FALSE(row.hyperlink());
  // The placeholder in cell 2 went with the partial clear. This clear of the whole row found none
  // left, so it could drop the flag.
  EXPECT_FALSE(row.kitty_virtual_placeholder());
  // No grapheme is left, so this is the whole pool; a lower number would mean a chunk that was not
  // given back.
  EXPECT_EQ(page->grapheme_alloc.free_chunks(page->base()), 512u);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  // A whole clear over a placeholder cell leaves the hint set.
  cs[4] = Cell::with_codepoint(kKittyPlaceholder);
  row.set_kitty_virtual_placeholder(true);
  page->clear_cells(row, 0, 8);
  EXPECT_TRUE(row.kitty_virtual_placeholder());
}

}  // namespace
}  // namespace halvane::terminal
