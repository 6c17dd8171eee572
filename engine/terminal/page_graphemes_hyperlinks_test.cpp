/*
 * Tests the grapheme runs and hyperlinks of a page at the level of single cells. A cell keeps its
 * base codepoint, while further codepoints lie in a run of chunks found through a map keyed by the
 * cell's offset. Links are interned in a counted set, their text lies in string chunks, and a
 * second map leads from cell to link id. The tests watch free chunks, run offsets and reference
 * counts around each operation, above all when an allocator or a map is full and a failed call
 * must leave things as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::page_is_sound;

// Returns a copy, because a later append can move the run. The base codepoint is not part of it:
// 'e' with 0x301 gives {0x301}, and a cell without a grapheme gives an empty vector.
std::vector<uint32_t> grapheme_of(const Page& page, const Cell& cell) {
  const auto cps = page.lookup_grapheme(cell);
  if (!cps) return {};
  return {cps->begin(), cps->end()};
}

TEST(PageGraphemes, GrowInStepsOfFourCodepoints) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  auto [row, cell] = page->get_row_and_cell(1, 0);
  cell->set_codepoint('e');
  const uint64_t free_at_start = page->grapheme_alloc.free_chunks(base);

  ASSERT_TRUE(page->append_grapheme(*row, *cell, 0x301));
  EXPECT_TRUE(cell->has_grapheme());
  EXPECT_TRUE(row->grapheme());
  // A chunk has 16 bytes, room for four codepoints of 4 bytes, so the three appends that follow
  // need no new one and the offset stays.
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start - 1);
  const auto first_offset = page->grapheme_map.get(base, page->offset_of(cell))->offset;
  for (uint32_t cp : {0x302u, 0x303u, 0x304u}) ASSERT_TRUE(page->append_grapheme(*row, *cell, cp));
  EXPECT_EQ(page->grapheme_map.get(base, page->offset_of(cell))->offset, first_offset);
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start - 1);

  // The fifth moves to two new chunks and frees the old one.
  ASSERT_TRUE(page->append_grapheme(*row, *cell, 0x305));
  EXPECT_NE(page->grapheme_map.get(base, page->offset_of(cell))->offset, first_offset);
  // Two chunks are in use in all. If the old run were not freed after the move, three would be
  // missing.
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start - 2);
  EXPECT_EQ(grapheme_of(*page, *cell), (std::vector<uint32_t>{0x301, 0x302, 0x303, 0x304, 0x305}));
  EXPECT_EQ(cell->codepoint(), uint32_t{'e'});
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  page->clear_grapheme(*cell);
  EXPECT_FALSE(cell->has_grapheme());
  EXPECT_EQ(cell->codepoint(), uint32_t{'e'});
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start);
  EXPECT_EQ(page->grapheme_count(), 0u);
}

// A growing grapheme doubles its run, so it moves only a few times, and it
// stops at the limit: further codepoints are dropped, the cell keeps the
// first ones.
TEST(PageGraphemes, GrowByDoublingAndStopAtTheLimit) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  auto [row, cell] = page->get_row_and_cell(1, 0);
  cell->set_codepoint('e');
  const uint64_t free_at_start = page->grapheme_alloc.free_chunks(base);
  std::vector<uint32_t> moved_at;
  uint32_t offset = 0;
  // The loop goes well past the limit. An append that drops its codepoint still has to report
  // success, or the assertion below would stop the test.
  for (uint32_t n = 1; n <= 3 * Page::kMaxGraphemeExtra; ++n) {
    ASSERT_TRUE(page->append_grapheme(*row, *cell, 0x300 + n));
    const uint32_t now = page->grapheme_map.get(base, page->offset_of(cell))->offset;
    // The first append creates the run, so there is no earlier offset to compare with.
    if (n > 1 && now != offset) moved_at.push_back(n);
    offset = now;
  }
  // Runs have room for 4, 8, 16 and then 32 codepoints, so appends 5, 9 and 17 are the ones that
  // outgrow the run before them. The limit ends the growth before a fourth move.
  EXPECT_EQ(moved_at, (std::vector<uint32_t>{5, 9, 17}));
  const std::vector<uint32_t> kept = grapheme_of(*page, *cell);
  ASSERT_EQ(kept.size(), Page::kMaxGraphemeExtra);
  EXPECT_EQ(kept.front(), 0x301u);
  EXPECT_EQ(kept.back(), 0x300u + Page::kMaxGraphemeExtra);
  // Only the last run is still held, at 4 bytes a codepoint and 16 bytes a chunk. The three
  // smaller runs must have been freed on the way.
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start - Page::kMaxGraphemeExtra * 4 / 16);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
  page->clear_grapheme(*cell);
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_at_start);
}

// A copy takes the run size the cell would have grown to, so appending to the
// copy goes on where the original would have.
TEST(PageGraphemes, CopiesKeepRoomForTheirGrowth) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  Row& row = page->get_row(0);
  Cell* cs = page->get_cells(row);
  std::vector<uint32_t> nine(9, 0x301);
  // Nine codepoints get a run for 16, the size that doubling from 4 reaches, so the seven appends
  // fill it exactly: 9 + 7 = 16.
  ASSERT_TRUE(page->set_graphemes(row, cs[0], nine));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(page->append_grapheme(row, cs[0], 0x302));
  EXPECT_EQ(grapheme_of(*page, cs[0]).size(), 16u);
  // The check works out the chunks of a run from its length alone. A copy that took a tighter run
  // than growth would have taken shows up here as a chunk mismatch.
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
  (void)base;
}

TEST(PageGraphemes, FullAllocatorOrMapChangesNothing) {
  Capacity c = testing::small_capacity(10, 2);
  c.grapheme_bytes = 16 * 2;  // two chunks, a map of two slots
  OwnedPage page(c, 2);
  std::byte* base = page->base();
  Row& row = page->get_row(0);
  Cell* cs = page->get_cells(row);
  ASSERT_TRUE(page->append_grapheme(row, cs[0], 0x301));
  // Each of the two cells now owns one chunk, which leaves the allocator with none.
  ASSERT_TRUE(page->append_grapheme(row, cs[1], 0x302));
  // Allocator empty: a third cell fails and stays plain.
  EXPECT_EQ(page->append_grapheme(row, cs[2], 0x303).error(), Error::OutOfMemory);
  EXPECT_FALSE(cs[2].has_grapheme());
  // Growing past four needs a new run that is not there: the grapheme stays.
  for (uint32_t cp : {0x310u, 0x311u, 0x312u}) ASSERT_TRUE(page->append_grapheme(row, cs[0], cp));
  // Cell 0 has filled its chunk with four codepoints. The fifth needs two new chunks while the old
  // one is still held, and none are free.
  EXPECT_EQ(page->append_grapheme(row, cs[0], 0x313).error(), Error::OutOfMemory);
  EXPECT_EQ(grapheme_of(*page, cs[0]).size(), 4u);
  EXPECT_TRUE(page_is_sound(*page));
  (void)base;
}

TEST(PageGraphemes, FullMapGivesTheChunksBack) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  // The map only fills before the allocator when something else took its
  // slots; stand-in keys do that here.
  const uint32_t slots = page->grapheme_map.capacity(base);
  // Keys 4, 12, 20 and so on lie halfway between the 8 byte steps of the cells, so none of them is
  // the offset of a real cell.
  for (uint32_t k = 0; k < slots; ++k) ASSERT_TRUE(page->grapheme_map.put_no_clobber(base, 8 * k + 4, {}));
  const uint64_t free_before = page->grapheme_alloc.free_chunks(base);
  Row& row = page->get_row(0);
  Cell& cell = page->get_cells(row)[0];
  const uint32_t cps[] = {0x301, 0x302, 0x303, 0x304, 0x305};
  // Chunks are available, so the call fails at the map and must return the run it had taken. The
  // append below goes through the same case with a single codepoint.
  EXPECT_EQ(page->set_graphemes(row, cell, cps).error(), Error::OutOfMemory);
  EXPECT_EQ(page->append_grapheme(row, cell, 0x301).error(), Error::OutOfMemory);
  EXPECT_EQ(page->grapheme_alloc.free_chunks(base), free_before);
  EXPECT_FALSE(cell.has_grapheme());
  // Neither mark may be set for a grapheme that was not stored. The integrity check is left out
  // here, since the filler keys belong to no cell and would fail it.
  EXPECT_FALSE(row.grapheme());
}

TEST(PageHyperlinks, EntriesCompareByContentAcrossPages) {
  Capacity c = testing::small_capacity(10, 2);
  // The page needs room for more links than the default of the fixture gives: b takes three.
  c.hyperlink_bytes = 8 * 48;
  OwnedPage a(c, 2);
  OwnedPage b(c, 2);
  ASSERT_TRUE(b->insert_hyperlink(Hyperlink{std::string("pad"), "https://pad"}));  // shifts b's offsets
  const auto ida = a->insert_hyperlink(Hyperlink{std::string("x"), "https://example.org"});
  const auto idb = b->insert_hyperlink(Hyperlink{std::string("x"), "https://example.org"});
  const auto imp1 = a->insert_hyperlink(Hyperlink{7u, "https://example.org"});
  const auto imp2 = b->insert_hyperlink(Hyperlink{8u, "https://example.org"});
  ASSERT_TRUE(ida && idb && imp1 && imp2);
  const auto& ea = a->hyperlink_entry(*ida);
  const auto& eb = b->hyperlink_entry(*idb);
  EXPECT_NE(ea.uri.offset, eb.uri.offset);
  EXPECT_TRUE(hyperlink::PageEntry::eql(ea, *a, eb, *b));
  // Equal entries must hash alike in different pages, or a lookup in one page would miss a link
  // that came from another. A hash over the offsets would differ here.
  EXPECT_EQ(ea.hash(*a), eb.hash(*b));
  // The address is the same, but an explicit id never equals an implicit one, and below, two
  // implicit ids with different numbers are different links too.
  EXPECT_FALSE(hyperlink::PageEntry::eql(ea, *a, a->hyperlink_entry(*imp1), *a));
  EXPECT_FALSE(hyperlink::PageEntry::eql(a->hyperlink_entry(*imp1), *a, b->hyperlink_entry(*imp2), *b));
  EXPECT_NE(*ida, *imp1);
}

TEST(PageHyperlinks, InterningAnEqualLinkFreesTheDuplicateStrings) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  const uint64_t free_at_start = page->string_alloc.free_chunks(base);
  const auto a = page->insert_hyperlink(Hyperlink{std::string("id"), std::string(40, 'u')});
  ASSERT_TRUE(a);
  // The id of 2 bytes takes one chunk and the address of 40 bytes takes two, at 32 bytes a chunk.
  EXPECT_EQ(page->string_alloc.free_chunks(base), free_at_start - 3);
  const auto b = page->insert_hyperlink(Hyperlink{std::string("id"), std::string(40, 'u')});
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  EXPECT_EQ(page->string_alloc.free_chunks(base), free_at_start - 3);
}

TEST(PageHyperlinks, SetAndClearKeepOneReferencePerCell) {
  OwnedPage page(testing::small_capacity(10, 2), 2);
  std::byte* base = page->base();
  const auto a = page->insert_hyperlink(Hyperlink{1u, "https://a"});
  const auto b = page->insert_hyperlink(Hyperlink{2u, "https://b"});
  // Both counts fall to zero, yet the entries stay in the set with their ids, so set_hyperlink can
  // take them up again.
  page->release_hyperlink(*a);
  page->release_hyperlink(*b);
  Row& row = page->get_row(0);
  Cell* cs = page->get_cells(row);
  ASSERT_TRUE(page->set_hyperlink(row, cs[0], *a));
  ASSERT_TRUE(page->set_hyperlink(row, cs[1], *a));
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  ASSERT_TRUE(page->set_hyperlink(row, cs[1], *a));  // its own id again
  // Setting the id a cell already has must come out even; a reference taken without giving back
  // the old one would make this 3.
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 2);
  ASSERT_TRUE(page->set_hyperlink(row, cs[1], *b));  // replaced
  // Cell 1 gave up its reference to the first link when it took the second, so only cell 0 still
  // counts.
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 1);
  EXPECT_EQ(page->hyperlink_set.item(base, *b).ref, 1);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  page->clear_hyperlink(cs[5]);  // no entry: nothing
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
  const uint64_t free_before = page->string_alloc.free_chunks(base);
  page->clear_hyperlink(cs[0]);
  EXPECT_FALSE(cs[0].hyperlink());
  EXPECT_TRUE(row.hyperlink());  // the row flag is a hint, left alone
  EXPECT_EQ(page->hyperlink_set.item(base, *a).ref, 0);
  EXPECT_EQ(page->string_alloc.free_chunks(base), free_before);  // dead, strings kept
  // An entry without references still owns its strings while its table bucket names it, and the
  // check counts them as in use.
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageHyperlinks, FullMapRefusesANewCellOnly) {
  OwnedPage page(testing::small_capacity(80, 2), 2);  // a map of 64 slots, 48 of them usable
  const auto id = page->insert_hyperlink(Hyperlink{1u, "https://a"});
  ASSERT_TRUE(id);
  Row& row = page->get_row(0);
  Cell* cs = page->get_cells(row);
  for (int x = 0; x < 48; ++x) ASSERT_TRUE(page->set_hyperlink(row, cs[x], *id));
  // This is 49: one reference for each of the 48 cells and the one the insertion still holds.
  const uint16_t refs = page->hyperlink_set.item(page->base(), *id).ref;
  EXPECT_EQ(page->set_hyperlink(row, cs[48], *id).error(), Error::OutOfMemory);
  EXPECT_FALSE(cs[48].hyperlink());
  EXPECT_EQ(page->hyperlink_map.capacity(page->base()), 64u);
  EXPECT_EQ(page->hyperlink_set.item(page->base(), *id).ref, refs);
  // Cell 3 already has a map entry, which is reused, so a full map is no obstacle.
  EXPECT_TRUE(page->set_hyperlink(row, cs[3], *id));  // an existing cell still works
}

TEST(PageHyperlinks, DupeWithoutRoomForTheIdLeavesTheDestinationAsItWas) {
  OwnedPage src(testing::small_capacity(10, 2), 2);
  Capacity c = testing::small_capacity(10, 2);
  c.string_bytes = 64;  // two chunks
  OwnedPage dst(c, 2);
  // The id needs two chunks and the address one, while the destination has two in all. One string
  // can be stored before the other fails, and its chunks must then be given back.
  const auto id = src->insert_hyperlink(Hyperlink{std::string(40, 'i'), std::string(20, 'u')});
  ASSERT_TRUE(id);
  const auto& entry = src->hyperlink_entry(*id);
  const uint64_t free_before = dst->string_alloc.free_chunks(dst->base());
  EXPECT_EQ(entry.dupe(*src, *dst).error(), Error::OutOfMemory);
  EXPECT_EQ(dst->string_alloc.free_chunks(dst->base()), free_before);

  const auto same = entry.dupe(*src, *src);
  ASSERT_TRUE(same);
  // Within one page the strings are already in place, so the entry keeps its offsets and nothing
  // is copied.
  EXPECT_EQ(same->uri.offset, entry.uri.offset);
}

}  // namespace
}  // namespace halvane::terminal
