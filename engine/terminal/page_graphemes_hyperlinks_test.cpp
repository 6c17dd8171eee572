#include <gtest/gtest.h>

#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::pageIsSound;

std::vector<uint32_t> graphemeOf(const Page& page, const Cell& cell) {
  const auto cps = page.lookupGrapheme(cell);
  if (!cps) return {};
  return {cps->begin(), cps->end()};
}

TEST(PageGraphemes, GrowInStepsOfFourCodepoints) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  auto [row, cell] = page->getRowAndCell(1, 0);
  cell->setCodepoint('e');
  const uint64_t free_at_start = page->grapheme_alloc.freeChunks(base);

  ASSERT_TRUE(page->appendGrapheme(*row, *cell, 0x301));
  EXPECT_TRUE(cell->hasGrapheme());
  EXPECT_TRUE(row->grapheme());
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start - 1);
  const auto first_offset = page->grapheme_map.get(base, page->offsetOf(cell))->offset;
  for (uint32_t cp : {0x302u, 0x303u, 0x304u}) ASSERT_TRUE(page->appendGrapheme(*row, *cell, cp));
  EXPECT_EQ(page->grapheme_map.get(base, page->offsetOf(cell))->offset, first_offset);
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start - 1);

  // The fifth moves to two new chunks and frees the old one.
  ASSERT_TRUE(page->appendGrapheme(*row, *cell, 0x305));
  EXPECT_NE(page->grapheme_map.get(base, page->offsetOf(cell))->offset, first_offset);
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start - 2);
  EXPECT_EQ(graphemeOf(*page, *cell), (std::vector<uint32_t>{0x301, 0x302, 0x303, 0x304, 0x305}));
  EXPECT_EQ(cell->codepoint(), uint32_t{'e'});
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));

  page->clearGrapheme(*cell);
  EXPECT_FALSE(cell->hasGrapheme());
  EXPECT_EQ(cell->codepoint(), uint32_t{'e'});
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start);
  EXPECT_EQ(page->graphemeCount(), 0u);
}

// A growing grapheme doubles its run, so it moves only a few times, and it
// stops at the limit: further codepoints are dropped, the cell keeps the
// first ones.
TEST(PageGraphemes, GrowByDoublingAndStopAtTheLimit) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  auto [row, cell] = page->getRowAndCell(1, 0);
  cell->setCodepoint('e');
  const uint64_t free_at_start = page->grapheme_alloc.freeChunks(base);
  std::vector<uint32_t> moved_at;
  uint32_t offset = 0;
  for (uint32_t n = 1; n <= 3 * Page::kMaxGraphemeExtra; ++n) {
    ASSERT_TRUE(page->appendGrapheme(*row, *cell, 0x300 + n));
    const uint32_t now = page->grapheme_map.get(base, page->offsetOf(cell))->offset;
    if (n > 1 && now != offset) moved_at.push_back(n);
    offset = now;
  }
  EXPECT_EQ(moved_at, (std::vector<uint32_t>{5, 9, 17}));
  const std::vector<uint32_t> kept = graphemeOf(*page, *cell);
  ASSERT_EQ(kept.size(), Page::kMaxGraphemeExtra);
  EXPECT_EQ(kept.front(), 0x301u);
  EXPECT_EQ(kept.back(), 0x300u + Page::kMaxGraphemeExtra);
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start - Page::kMaxGraphemeExtra * 4 / 16);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
  page->clearGrapheme(*cell);
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_at_start);
}

// A copy takes the run size the cell would have grown to, so appending to the
// copy goes on where the original would have.
TEST(PageGraphemes, CopiesKeepRoomForTheirGrowth) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  Row& row = page->getRow(0);
  Cell* cs = page->getCells(row);
  std::vector<uint32_t> nine(9, 0x301);
  ASSERT_TRUE(page->setGraphemes(row, cs[0], nine));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(page->appendGrapheme(row, cs[0], 0x302));
  EXPECT_EQ(graphemeOf(*page, cs[0]).size(), 16u);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
  (void)base;
}

TEST(PageGraphemes, FullAllocatorOrMapChangesNothing) {
  Capacity c = testing::smallCapacity(10, 2);
  c.grapheme_bytes = 16 * 2;  // two chunks, a map of two slots
  OwnedPage page(c, 2);
  std::byte* base = page->base();
  Row& row = page->getRow(0);
  Cell* cs = page->getCells(row);
  ASSERT_TRUE(page->appendGrapheme(row, cs[0], 0x301));
  ASSERT_TRUE(page->appendGrapheme(row, cs[1], 0x302));
  // Allocator empty: a third cell fails and stays plain.
  EXPECT_EQ(page->appendGrapheme(row, cs[2], 0x303).error(), Error::OutOfMemory);
  EXPECT_FALSE(cs[2].hasGrapheme());
  // Growing past four needs a new run that is not there: the grapheme stays.
  for (uint32_t cp : {0x310u, 0x311u, 0x312u}) ASSERT_TRUE(page->appendGrapheme(row, cs[0], cp));
  EXPECT_EQ(page->appendGrapheme(row, cs[0], 0x313).error(), Error::OutOfMemory);
  EXPECT_EQ(graphemeOf(*page, cs[0]).size(), 4u);
  EXPECT_TRUE(pageIsSound(*page));
  (void)base;
}

TEST(PageGraphemes, FullMapGivesTheChunksBack) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  // The map only fills before the allocator when something else took its
  // slots; stand-in keys do that here.
  const uint32_t slots = page->grapheme_map.capacity(base);
  for (uint32_t k = 0; k < slots; ++k) ASSERT_TRUE(page->grapheme_map.putNoClobber(base, 8 * k + 4, {}));
  const uint64_t free_before = page->grapheme_alloc.freeChunks(base);
  Row& row = page->getRow(0);
  Cell& cell = page->getCells(row)[0];
  const uint32_t cps[] = {0x301, 0x302, 0x303, 0x304, 0x305};
  EXPECT_EQ(page->setGraphemes(row, cell, cps).error(), Error::OutOfMemory);
  EXPECT_EQ(page->appendGrapheme(row, cell, 0x301).error(), Error::OutOfMemory);
  EXPECT_EQ(page->grapheme_alloc.freeChunks(base), free_before);
  EXPECT_FALSE(cell.hasGrapheme());
  EXPECT_FALSE(row.grapheme());
}

TEST(PageHyperlinks, EntriesCompareByContentAcrossPages) {
  Capacity c = testing::smallCapacity(10, 2);
  c.hyperlink_bytes = 8 * 48;
  OwnedPage a(c, 2);
  OwnedPage b(c, 2);
  ASSERT_TRUE(b->insertHyperlink(Hyperlink{std::string("pad"), "https://pad"}));  // shifts b's offsets
  const auto ida = a->insertHyperlink(Hyperlink{std::string("x"), "https://example.org"});
  const auto idb = b->insertHyperlink(Hyperlink{std::string("x"), "https://example.org"});
  const auto imp1 = a->insertHyperlink(Hyperlink{7u, "https://example.org"});
  const auto imp2 = b->insertHyperlink(Hyperlink{8u, "https://example.org"});
  ASSERT_TRUE(ida && idb && imp1 && imp2);
  const auto& ea = a->hyperlinkEntry(*ida);
  const auto& eb = b->hyperlinkEntry(*idb);
  EXPECT_NE(ea.uri.offset, eb.uri.offset);
  EXPECT_TRUE(hyperlink::PageEntry::eql(ea, *a, eb, *b));
  EXPECT_EQ(ea.hash(*a), eb.hash(*b));
  EXPECT_FALSE(hyperlink::PageEntry::eql(ea, *a, a->hyperlinkEntry(*imp1), *a));
  EXPECT_FALSE(hyperlink::PageEntry::eql(a->hyperlinkEntry(*imp1), *a, b->hyperlinkEntry(*imp2), *b));
  EXPECT_NE(*ida, *imp1);
}

TEST(PageHyperlinks, InterningAnEqualLinkFreesTheDuplicateStrings) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  const uint64_t free_at_start = page->string_alloc.freeChunks(base);
  const auto a = page->insertHyperlink(Hyperlink{std::string("id"), std::string(40, 'u')});
  ASSERT_TRUE(a);
  EXPECT_EQ(page->string_alloc.freeChunks(base), free_at_start - 3);
  const auto b = page->insertHyperlink(Hyperlink{std::string("id"), std::string(40, 'u')});
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  EXPECT_EQ(page->string_alloc.freeChunks(base), free_at_start - 3);
}

TEST(PageHyperlinks, SetAndClearKeepOneReferencePerCell) {
  OwnedPage page(testing::smallCapacity(10, 2), 2);
  std::byte* base = page->base();
  const auto a = page->insertHyperlink(Hyperlink{1u, "https://a"});
  const auto b = page->insertHyperlink(Hyperlink{2u, "https://b"});
  page->releaseHyperlink(*a);
  page->releaseHyperlink(*b);
  Row& row = page->getRow(0);
  Cell* cs = page->getCells(row);
  ASSERT_TRUE(page->setHyperlink(row, cs[0], *a));
  ASSERT_TRUE(page->setHyperlink(row, cs[1], *a));
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  ASSERT_TRUE(page->setHyperlink(row, cs[1], *a));  // its own id again
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  ASSERT_TRUE(page->setHyperlink(row, cs[1], *b));  // replaced
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 1);
  EXPECT_EQ(page->hyperlink_set.item(base, *b).ref, 1);
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));

  page->clearHyperlink(cs[5]);  // no entry: nothing
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
  const uint64_t free_before = page->string_alloc.freeChunks(base);
  page->clearHyperlink(cs[0]);
  EXPECT_FALSE(cs[0].hyperlink());
  EXPECT_TRUE(row.hyperlink());  // the row flag is a hint, left alone
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 0);
  EXPECT_EQ(page->string_alloc.freeChunks(base), free_before);  // dead, strings kept
  EXPECT_TRUE(pageIsSound(*page, Page::RefCheck::exact));
}

TEST(PageHyperlinks, FullMapRefusesANewCellOnly) {
  OwnedPage page(testing::smallCapacity(80, 2), 2);  // a map of 64 slots, 48 of them usable
  const auto id = page->insertHyperlink(Hyperlink{1u, "https://a"});
  ASSERT_TRUE(id);
  Row& row = page->getRow(0);
  Cell* cs = page->getCells(row);
  for (int x = 0; x < 48; ++x) ASSERT_TRUE(page->setHyperlink(row, cs[x], *id));
  const uint16_t refs = page->hyperlink_set.item(page->base(), *id).ref;
  EXPECT_EQ(page->setHyperlink(row, cs[48], *id).error(), Error::OutOfMemory);
  EXPECT_FALSE(cs[48].hyperlink());
  EXPECT_EQ(page->hyperlink_map.capacity(page->base()), 64u);
  EXPECT_EQ(page->hyperlink_set.item(page->base(), *id).ref, refs);
  EXPECT_TRUE(page->setHyperlink(row, cs[3], *id));  // an existing cell still works
}

TEST(PageHyperlinks, DupeWithoutRoomForTheIdLeavesTheDestinationAsItWas) {
  OwnedPage src(testing::smallCapacity(10, 2), 2);
  Capacity c = testing::smallCapacity(10, 2);
  c.string_bytes = 64;  // two chunks
  OwnedPage dst(c, 2);
  const auto id = src->insertHyperlink(Hyperlink{std::string(40, 'i'), std::string(20, 'u')});
  ASSERT_TRUE(id);
  const auto& entry = src->hyperlinkEntry(*id);
  const uint64_t free_before = dst->string_alloc.freeChunks(dst->base());
  EXPECT_EQ(entry.dupe(*src, *dst).error(), Error::OutOfMemory);
  EXPECT_EQ(dst->string_alloc.freeChunks(dst->base()), free_before);

  const auto same = entry.dupe(*src, *src);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->uri.offset, entry.uri.offset);
}

}  // namespace
}  // namespace halvane::terminal
