#include <gtest/gtest.h>

#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::pageIsSound;
using testing::smallCapacity;

Style paletteStyle(uint8_t i) {
  Style s;
  s.fg_color = Color::palette(i);
  return s;
}

// Writes a styled cell and takes the reference the cell holds.
void putStyled(Page& page, Row& row, uint16_t x, uint32_t cp, const Style& style) {
  Cell& c = page.getCells(row)[x];
  c = Cell::withCodepoint(cp);
  const auto id = page.addStyle(style);
  ASSERT_TRUE(id);
  c.setStyleId(*id);
  row.setStyled(true);
}

void putLinked(Page& page, Row& row, uint16_t x, uint32_t cp, const Hyperlink& link) {
  Cell& c = page.getCells(row)[x];
  c = Cell::withCodepoint(cp);
  const auto id = page.insertHyperlink(link);
  ASSERT_TRUE(id) << error_name(id.error());
  ASSERT_TRUE(page.setHyperlink(row, c, *id));
  page.releaseHyperlink(*id);  // the cell holds the one reference
}

TEST(PageCopy, FullRowWithStylesKeepsTheirIdsInAnotherPage) {
  OwnedPage src(smallCapacity(20, 4), 4);
  OwnedPage dst(smallCapacity(20, 4), 4);
  Row& s = src->getRow(1);
  putStyled(*src, s, 2, 'a', paletteStyle(1));
  putStyled(*src, s, 5, 'b', paletteStyle(2));
  putStyled(*src, s, 6, 'c', paletteStyle(2));
  src->getCells(s)[0] = Cell::withCodepoint('x');
  s.setWrap(true);

  Row& d = dst->getRow(3);
  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 0, 20));
  const Cell* dc = dst->getCells(d);
  EXPECT_EQ(dc[2].styleId(), src->getCells(s)[2].styleId());
  EXPECT_EQ(dc[5].styleId(), src->getCells(s)[5].styleId());
  EXPECT_EQ(dc[0].codepoint(), uint32_t{'x'});
  EXPECT_EQ(dst->styles.item(dst->base(), dc[5].styleId()).ref, 2);
  EXPECT_EQ(dst->styles.item(dst->base(), dc[2].styleId()).ref, 1);
  EXPECT_TRUE(dst->style(dc[5].styleId()).eql(paletteStyle(2)));
  EXPECT_TRUE(d.wrap());
  EXPECT_TRUE(d.styled());
  EXPECT_EQ(d.cells(), dst->cells.offset + 3 * 20 * 8u);
  EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
  EXPECT_TRUE(pageIsSound(*src, Page::RefCheck::exact));
}

TEST(PageCopy, PartialCopyKeepsTheDestinationsFlagsAndOtherCells) {
  OwnedPage src(smallCapacity(10, 2), 2);
  OwnedPage dst(smallCapacity(10, 2), 2);
  Row& s = src->getRow(0);
  for (uint16_t x = 0; x < 10; ++x) src->getCells(s)[x] = Cell::withCodepoint('a' + x);
  s.setSemanticPrompt(Row::SemanticPrompt::prompt);
  s.setDirty(true);
  Row& d = dst->getRow(1);
  for (uint16_t x = 0; x < 10; ++x) dst->getCells(d)[x] = Cell::withCodepoint('0' + x);
  d.setWrap(true);

  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 3, 6));
  std::string text;
  for (uint16_t x = 0; x < 10; ++x) text += static_cast<char>(dst->getCells(d)[x].codepoint());
  EXPECT_EQ(text, "012def6789");
  EXPECT_TRUE(d.wrap());
  EXPECT_EQ(d.semanticPrompt(), Row::SemanticPrompt::prompt);
  EXPECT_TRUE(d.dirty());

  // A full copy takes every flag from the source.
  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 0, 10));
  EXPECT_FALSE(d.wrap());
}

TEST(PageCopy, GraphemesAndLinksAreRecreatedInTheDestination) {
  OwnedPage src(smallCapacity(10, 2), 2);
  OwnedPage dst(smallCapacity(10, 2), 2);
  Row& s = src->getRow(0);
  Cell* sc = src->getCells(s);
  sc[1] = Cell::withCodepoint('e');
  ASSERT_TRUE(src->appendGrapheme(s, sc[1], 0x301));
  ASSERT_TRUE(src->appendGrapheme(s, sc[1], 0x302));
  putLinked(*src, s, 4, 'l', Hyperlink{std::string("k"), "https://example.org/a"});
  sc[7] = Cell::withCodepoint(kKittyPlaceholder);

  Row& d = dst->getRow(0);
  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 0, 10));
  const Cell* dc = dst->getCells(d);
  ASSERT_TRUE(dc[1].hasGrapheme());
  const auto cps = dst->lookupGrapheme(dc[1]);
  ASSERT_TRUE(cps);
  EXPECT_EQ(std::vector<uint32_t>(cps->begin(), cps->end()), (std::vector<uint32_t>{0x301, 0x302}));
  ASSERT_TRUE(dc[4].hyperlink());
  const auto& entry = dst->hyperlinkEntry(*dst->lookupHyperlink(dc[4]));
  EXPECT_EQ(entry.uriText(*dst), "https://example.org/a");
  EXPECT_EQ(entry.idText(*dst), "k");
  EXPECT_TRUE(d.kittyVirtualPlaceholder());
  EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
}

TEST(PageCopy, AnEqualLinkInTheDestinationIsReusedWithoutNewStrings) {
  OwnedPage src(smallCapacity(10, 2), 2);
  OwnedPage dst(smallCapacity(10, 2), 2);
  const Hyperlink link{std::string("same"), "https://example.org/same"};
  Row& s = src->getRow(0);
  ASSERT_TRUE(src->insertHyperlink(Hyperlink{1u, "https://other"}));  // different ids in each page
  putLinked(*src, s, 0, 'a', link);
  putLinked(*dst, dst->getRow(1), 0, 'b', link);
  const uint16_t dst_id = *dst->lookupHyperlink(dst->getCells(dst->getRow(1))[0]);
  const uint64_t free_before = dst->string_alloc.freeChunks(dst->base());

  Row& d = dst->getRow(0);
  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 0, 10));
  EXPECT_EQ(*dst->lookupHyperlink(dst->getCells(d)[0]), dst_id);
  EXPECT_EQ(dst->hyperlink_set.item(dst->base(), dst_id).ref, 2);
  EXPECT_EQ(dst->string_alloc.freeChunks(dst->base()), free_before);
  EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
}

TEST(PageCopy, SpacerHeadOfANarrowerSourceBecomesNarrow) {
  OwnedPage src(smallCapacity(10, 1), 1);
  OwnedPage dst(*std_capacity.adjust(80), 1);
  Row& s = src->getRow(0);
  Cell* sc = src->getCells(s);
  sc[8] = Cell::withCodepoint('x');
  sc[9].setWide(Cell::Wide::spacer_head);
  s.setWrap(true);
  Row& d = dst->getRow(0);
  ASSERT_TRUE(dst->clonePartialRowFrom(*src, d, s, 0, 80));
  EXPECT_EQ(dst->getCells(d)[9].wide(), Cell::Wide::narrow);
  EXPECT_TRUE(pageIsSound(*dst));
}

TEST(PageCopy, FullDestinationStructuresNameTheirError) {
  OwnedPage src(smallCapacity(10, 2), 2);
  Row& s = src->getRow(0);

  {  // No grapheme chunk left.
    Cell& c = src->getCells(s)[0];
    c = Cell::withCodepoint('e');
    ASSERT_TRUE(src->appendGrapheme(s, c, 0x301));
    Capacity cap = smallCapacity(10, 2);
    cap.grapheme_bytes = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clonePartialRowFrom(*src, dst->getRow(0), s, 0, 10).error(), Error::GraphemeAllocOutOfMemory);
    EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
    src->clearCells(s, 0, 10);
  }
  {  // No room for the link's strings.
    putLinked(*src, s, 0, 'a', Hyperlink{1u, std::string(100, 'u')});
    Capacity cap = smallCapacity(10, 2);
    cap.string_bytes = 64;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clonePartialRowFrom(*src, dst->getRow(0), s, 0, 10).error(), Error::StringAllocOutOfMemory);
    EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
  }
  {  // No hyperlink set: the strings copied for it are given back.
    Capacity cap = smallCapacity(10, 2);
    cap.hyperlink_bytes = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clonePartialRowFrom(*src, dst->getRow(0), s, 0, 10).error(), Error::HyperlinkMapOutOfMemory);
    OwnedPage one(smallCapacity(10, 2), 2);  // two usable hyperlink ids, both taken
    putLinked(*one, one->getRow(1), 0, 'z', Hyperlink{2u, "https://taken"});
    putLinked(*one, one->getRow(1), 1, 'z', Hyperlink{3u, "https://taken2"});
    const uint64_t free_before = one->string_alloc.freeChunks(one->base());
    const auto r = one->clonePartialRowFrom(*src, one->getRow(0), s, 0, 10);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error() == Error::HyperlinkSetOutOfMemory || r.error() == Error::HyperlinkSetNeedsRehash)
        << error_name(r.error());
    EXPECT_EQ(one->string_alloc.freeChunks(one->base()), free_before);
    EXPECT_TRUE(pageIsSound(*one, Page::RefCheck::exact));
    src->clearCells(s, 0, 10);
  }
  {  // No style room.
    putStyled(*src, s, 3, 'a', paletteStyle(9));
    Capacity cap = smallCapacity(10, 2);
    cap.styles = 0;
    OwnedPage dst(cap, 2);
    EXPECT_EQ(dst->clonePartialRowFrom(*src, dst->getRow(0), s, 0, 10).error(), Error::StyleSetOutOfMemory);
    EXPECT_TRUE(pageIsSound(*dst, Page::RefCheck::exact));
  }
}

TEST(PageCopy, SamePageCopyCountsOneLinkReferencePerCell) {
  OwnedPage page(smallCapacity(10, 4), 4);
  Row& s = page->getRow(0);
  putLinked(*page, s, 0, 'a', Hyperlink{1u, "https://a"});
  putLinked(*page, s, 1, 'b', Hyperlink{1u, "https://a"});
  putStyled(*page, s, 2, 'c', paletteStyle(4));
  const uint16_t link = *page->lookupHyperlink(page->getCells(s)[0]);
  Row& d = page->getRow(2);
  ASSERT_TRUE(page->clonePartialRowFrom(*page, d, s, 0, 10));
  ASSERT_TRUE(page->clonePartialRowFrom(*page, d, s, 0, 10));  // over itself again
  EXPECT_EQ(page->hyperlink_set.item(page->base(), link).ref, 4);
  EXPECT_EQ(page->styles.item(page->base(), page->getCells(d)[2].styleId()).ref, 2);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
}

TEST(PageCopy, SamePageCopyIntoAFullMapTakesNoReference) {
  OwnedPage page(smallCapacity(80, 4), 4);  // a hyperlink map of 64 slots, 48 of them usable
  Row& s = page->getRow(0);
  for (uint16_t x = 0; x < 48; ++x) putLinked(*page, s, x, 'a', Hyperlink{1u, "https://a"});
  const uint16_t link = *page->lookupHyperlink(page->getCells(s)[0]);
  EXPECT_EQ(page->clonePartialRowFrom(*page, page->getRow(1), s, 0, 80).error(), Error::HyperlinkMapOutOfMemory);
  EXPECT_EQ(page->hyperlink_set.item(page->base(), link).ref, 48);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
}

TEST(PageMove, FullRowOfGraphemesMovesWithoutCopying) {
  OwnedPage page(smallCapacity(8, 3), 3);
  std::byte* base = page->base();
  Row& s = page->getRow(0);
  Cell* sc = page->getCells(s);
  for (uint16_t x = 0; x < 8; ++x) {
    sc[x] = Cell::withCodepoint('a' + x);
    ASSERT_TRUE(page->appendGrapheme(s, sc[x], 0x300 + x));
  }
  putLinked(*page, s, 3, 'l', Hyperlink{5u, "https://m"});
  sc[3].setContentTag(Cell::ContentTag::codepoint);  // putLinked rewrote the cell
  page->clearGrapheme(sc[3]);
  const uint64_t free_before = page->grapheme_alloc.freeChunks(base);
  const auto slice_before = *page->grapheme_map.get(base, page->offsetOf(&sc[1]));

  Row& d = page->getRow(2);
  page->moveCells(s, 0, d, 0, 8);
  const Cell* dc = page->getCells(d);
  for (uint16_t x = 0; x < 8; ++x) EXPECT_EQ(sc[x].raw, 0u) << x;
  EXPECT_FALSE(s.grapheme());
  EXPECT_FALSE(s.hyperlink());
  EXPECT_FALSE(s.styled());
  EXPECT_TRUE(d.grapheme());
  EXPECT_TRUE(d.hyperlink());
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_before);
  EXPECT_EQ(page->grapheme_map.get(base, page->offsetOf(&dc[1]))->offset, slice_before.offset);
  EXPECT_EQ(page->lookupGrapheme(dc[7])->front(), 0x307u);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
}

TEST(PageMove, PartialMoveBetweenRowsKeepsStyles) {
  OwnedPage page(smallCapacity(8, 3), 3);
  Row& s = page->getRow(0);
  putStyled(*page, s, 4, 'q', paletteStyle(3));
  Row& d = page->getRow(1);
  page->moveCells(s, 3, d, 0, 3);
  EXPECT_EQ(page->getCells(d)[1].codepoint(), uint32_t{'q'});
  EXPECT_TRUE(d.styled());
  EXPECT_EQ(page->styles.item(page->base(), page->getCells(d)[1].styleId()).ref, 1);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
}

TEST(PageClear, PartialAndWholeRowClears) {
  OwnedPage page(smallCapacity(8, 2), 2);
  Row& row = page->getRow(0);
  Cell* cs = page->getCells(row);
  cs[1] = Cell::withCodepoint('e');
  ASSERT_TRUE(page->appendGrapheme(row, cs[1], 0x301));
  cs[5] = Cell::withCodepoint('f');
  ASSERT_TRUE(page->appendGrapheme(row, cs[5], 0x302));
  putStyled(*page, row, 6, 'g', paletteStyle(1));
  putLinked(*page, row, 7, 'h', Hyperlink{1u, "https://c"});
  cs[2] = Cell::withCodepoint(kKittyPlaceholder);
  row.setKittyVirtualPlaceholder(true);

  page->clearCells(row, 0, 3);  // graphemes elsewhere keep the flag
  EXPECT_TRUE(row.grapheme());
  EXPECT_TRUE(row.kittyVirtualPlaceholder());  // partial clears leave it
  EXPECT_EQ(cs[1].raw, 0u);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));

  page->clearCells(row, 0, 8);
  EXPECT_FALSE(row.grapheme());
  EXPECT_FALSE(row.styled());
  EXPECT_FALSE(row.hyperlink());
  EXPECT_FALSE(row.kittyVirtualPlaceholder());
  EXPECT_EQ(page->grapheme_alloc.freeChunks(page->base()), 512u);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));

  // A whole clear over a placeholder cell leaves the hint set.
  cs[4] = Cell::withCodepoint(kKittyPlaceholder);
  row.setKittyVirtualPlaceholder(true);
  page->clearCells(row, 0, 8);
  EXPECT_TRUE(row.kittyVirtualPlaceholder());
}

}  // namespace
}  // namespace halvane::terminal
