/*
 * Pins down how a terminal page is laid out in one memory block, how a row count is derived from a
 * column count, and how pages are created, cloned, measured and verified. The layout and capacity
 * tests are pure arithmetic on Capacity values; the rest build live pages through OwnedPage. Those
 * that fill cells follow one reference rule: add_style's reference passes to a cell, while
 * insert_hyperlink's is released once the cells hold their own. Exact integrity checks then
 * compare the stored counts with what the cells use, so a missed or doubled release shows up as an
 * error.
 */
#include "terminal/page.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::page_is_sound;

// The areas follow one another without gaps here, so each start is the previous start plus its
// size. The last one ends at 583960, which is rounded up to 36 x 16384 = 589824 for the whole
// block.
TEST(PageLayout, StandardCapacityLaysOutTheStandardPage) {
  const auto l = PageLayout::for_capacity(std_capacity);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->total_size, 589824u);
  EXPECT_EQ(l->total_size, std_size);
  EXPECT_EQ(l->end, 583960u);

  EXPECT_EQ(l->rows_start, 0u);
  // Rows and cells take 8 bytes each: 215 x 8 = 1720, and 215 x 215 x 8 = 369800.
  EXPECT_EQ(l->rows_size, 1720u);
  EXPECT_EQ(l->cells_start, 1720u);
  EXPECT_EQ(l->cells_size, 369800u);

  // The set is a table of 128 x 8 = 1024 bytes followed by its items. Only 0.8125 of the table may
  // be filled, giving 104 items of 32 bytes, and 1024 + 3328 = 4352. The hyperlink set below works
  // the same way: 4 x 8 + 3 x 48 = 176.
  EXPECT_EQ(l->styles_start, 371520u);
  EXPECT_EQ(l->styles_layout.total_size, 4352u);
  EXPECT_EQ(l->styles_layout.table_cap, 128u);
  EXPECT_EQ(l->styles_layout.cap, 104u);
  EXPECT_EQ(l->styles_layout.items_start, 1024u);

  // 8192 grapheme bytes in 16-byte chunks make 512 chunks, tracked by eight 64-bit words. The
  // words take 64 bytes and the chunk area 512 x 16 x 16 = 131072, which add up to 131136.
  EXPECT_EQ(l->grapheme_alloc_start, 375872u);
  EXPECT_EQ(l->grapheme_alloc_layout.total_size, 131136u);
  EXPECT_EQ(l->grapheme_alloc_layout.chunk_count, 512u);
  EXPECT_EQ(l->grapheme_alloc_layout.bitmap_count, 8u);
  EXPECT_EQ(l->grapheme_alloc_start + l->grapheme_alloc_layout.chunks_start, 375936u);

  // A 16-byte head and one byte per slot put the keys at 16 + 512 = 528; 512 four-byte keys then
  // put the values at 2576.
  EXPECT_EQ(l->grapheme_map_start, 507008u);
  EXPECT_EQ(l->grapheme_map_layout.total_size, 10768u);
  EXPECT_EQ(l->grapheme_map_layout.capacity, 512u);
  EXPECT_EQ(l->grapheme_map_layout.keys_start, 528u);
  EXPECT_EQ(l->grapheme_map_layout.values_start, 2576u);

  EXPECT_EQ(l->string_alloc_start, 517776u);
  EXPECT_EQ(l->string_alloc_layout.total_size, 65544u);
  EXPECT_EQ(l->string_alloc_layout.chunk_count, 64u);
  EXPECT_EQ(l->string_alloc_layout.bitmap_count, 1u);
  EXPECT_EQ(l->string_alloc_start + l->string_alloc_layout.chunks_start, 517784u);

  EXPECT_EQ(l->hyperlink_set_start, 583320u);
  EXPECT_EQ(l->hyperlink_set_layout.total_size, 176u);
  EXPECT_EQ(l->hyperlink_set_layout.table_cap, 4u);
  EXPECT_EQ(l->hyperlink_set_layout.cap, 3u);
  EXPECT_EQ(l->hyperlink_set_layout.items_start, 32u);

  EXPECT_EQ(l->hyperlink_map_start, 583496u);
  EXPECT_EQ(l->hyperlink_map_layout.total_size, 464u);
  EXPECT_EQ(l->hyperlink_map_layout.capacity, 64u);
  EXPECT_EQ(l->hyperlink_map_layout.keys_start, 80u);
  EXPECT_EQ(l->hyperlink_map_layout.values_start, 336u);
}

TEST(PageLayout, ItemSizes) {
  EXPECT_EQ(sizeof(StyleSet::Item), 32u);
  EXPECT_EQ(sizeof(HyperlinkSet::Item), 48u);
}

TEST(PageLayout, NoHyperlinkOrGraphemeRoom) {
  Capacity c = std_capacity;
  // One byte short of a 48-byte item, so the set gets no room at all. The maps still keep their
  // 16-byte head at capacity 0, and the page must remain usable for plain text.
  c.hyperlink_bytes = 47;
  c.grapheme_bytes = 0;
  const auto l = PageLayout::for_capacity(c);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->hyperlink_set_layout.cap, 0u);
  EXPECT_EQ(l->hyperlink_set_layout.total_size, 0u);
  EXPECT_EQ(l->hyperlink_map_layout.capacity, 0u);
  EXPECT_EQ(l->hyperlink_map_layout.total_size, 16u);
  EXPECT_EQ(l->grapheme_alloc_layout.chunk_count, 0u);
  EXPECT_EQ(l->grapheme_alloc_layout.total_size, 0u);
  EXPECT_EQ(l->grapheme_map_layout.capacity, 0u);

  OwnedPage page(c, 4);
  auto [row, cell] = page->get_row_and_cell(0, 0);
  cell->set_codepoint('e');
  EXPECT_EQ(page->append_grapheme(*row, *cell, 0x301).error(), Error::OutOfMemory);
  // A refused append must not leave the cell tagged as having a grapheme, since a tag without a
  // map entry counts as corruption.
  EXPECT_FALSE(cell->has_grapheme());
  EXPECT_EQ(page->insert_hyperlink(Hyperlink{1u, "https://x"}).error(), Error::HyperlinkSetOutOfMemory);
  EXPECT_TRUE(page_is_sound(*page));
}

TEST(PageLayout, RefusesBlocksPastThirtyTwoBitOffsets) {
  Capacity huge{65535, 65535, 128, 192, 8192, 2048};  // 34 GB of cells
  EXPECT_EQ(PageLayout::for_capacity(huge).error(), Error::OutOfSpace);
  EXPECT_EQ(Page::create(mmap_page_allocator(), huge, 1).error(), Error::OutOfSpace);

  Capacity graphemes = std_capacity;
  graphemes.grapheme_bytes = UINT32_MAX;  // chunk area of count x 16 x 16 bytes
  EXPECT_EQ(PageLayout::for_capacity(graphemes).error(), Error::OutOfSpace);

  // The widest fallback page (standard rows at the largest column count) still fits.
  Capacity wide = std_capacity;
  // 65535 x 215 cells of 8 bytes come to about 113 MB, well within 32-bit offsets.
  wide.cols = 65535;
  EXPECT_TRUE(PageLayout::for_capacity(wide));
}

// The block size and the side areas stay fixed, and the rows share what is left. The side areas
// take 583960 - 371520 = 212440 bytes, leaving 377384. A row costs (cols + 1) x 8 bytes, so 80
// columns give 377384 / 648 = 582 rows, and 47172 columns use up the space with exactly one row.
// One column more leaves no room for any row.
TEST(PageCapacity, AdjustKeepsTheBlockAndDerivesRows) {
  const struct {
    uint16_t cols;
    uint16_t rows;
  } cases[] = {{80, 582}, {120, 389}, {200, 234}, {215, 218}, {1000, 47}, {1, 23586}, {47172, 1}};
  for (const auto& c : cases) {
    const auto adjusted = std_capacity.adjust(c.cols);
    ASSERT_TRUE(adjusted) << c.cols;
    EXPECT_EQ(adjusted->cols, c.cols);
    EXPECT_EQ(adjusted->rows, c.rows) << c.cols << " columns";
    EXPECT_EQ(adjusted->styles, std_capacity.styles);
    EXPECT_EQ(adjusted->hyperlink_bytes, std_capacity.hyperlink_bytes);
    EXPECT_EQ(adjusted->grapheme_bytes, std_capacity.grapheme_bytes);
    EXPECT_EQ(adjusted->string_bytes, std_capacity.string_bytes);
    EXPECT_EQ(PageLayout::for_capacity(*adjusted)->total_size, std_size) << c.cols;
  }
  EXPECT_EQ(std_capacity.adjust(std::nullopt).ok(), true);
  // Without a column count the capacity comes back unchanged, at 215 rows. Asking for 215 columns
  // explicitly gives 218, because the slack from rounding up the block is put to use.
  EXPECT_EQ(*std_capacity.adjust(std::nullopt), std_capacity);
  EXPECT_EQ(std_capacity.adjust(47173).error(), Error::OutOfMemory);
  EXPECT_EQ(std_capacity.adjust(65535).error(), Error::OutOfMemory);
}

TEST(PageCapacity, EveryAdjustedWidthFitsAStandardBlock) {
  for (uint32_t cols = 1; cols < 47173; ++cols) {
    const auto adjusted = std_capacity.adjust(static_cast<uint16_t>(cols));
    ASSERT_TRUE(adjusted) << cols;
    const auto l = PageLayout::for_capacity(*adjusted);
    ASSERT_TRUE(l);
    // Never more than the pooled block; alignment may leave it a little smaller.
    ASSERT_LE(l->total_size, std_size) << cols << " columns";
  }
}

TEST(PageCapacity, AdjustRefusesRowCountsAPageCannotHold) {
  // A block this large holds more single-column rows than 16 bits count.
  Capacity big{1000, 2000, 128, 192, 8192, 2048};
  // The block has about 16 MB for rows and cells. At 16 bytes per single-column row that is around
  // a million rows, far above 65535; at 40 columns a row costs 328 bytes and the count drops to
  // about 48,800.
  EXPECT_EQ(big.adjust(1).error(), Error::OutOfSpace);
  EXPECT_TRUE(big.adjust(40));
}

TEST(PageCapacity, LogForm) {
  EXPECT_EQ(std_capacity.format(),
            ".{ .cols = 215, .rows = 215, .styles = 128, .hyperlink_bytes = 192, .grapheme_bytes = 8192, "
            ".string_bytes = 2048 }");
}

TEST(Page, FreshPageIsBlankAndEveryChunkFree) {
  OwnedPage page(*std_capacity.adjust(80), 24);
  EXPECT_EQ(page->memory.len, std_size);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page->memory.ptr) % 16384, 0u);
  EXPECT_EQ(page->size.cols, 80);
  EXPECT_EQ(page->size.rows, 24);
  EXPECT_FALSE(page->dirty);
  // Every row up to the capacity is checked, not only the 24 in use, so rows beyond the current
  // size must already point at their cells.
  for (uint16_t y = 0; y < page->capacity.rows; ++y) {
    const Row& row = page->get_row(y);
    // Comparing the raw value with a bare offset also proves that no row flag is set.
    ASSERT_EQ(row.raw, page->cells.offset + uint64_t{y} * 80 * 8) << y;
    const Cell* cs = page->get_cells(row);
    for (uint16_t x = 0; x < 80; ++x) ASSERT_EQ(cs[x].raw, 0u);
  }
  EXPECT_EQ(page->grapheme_alloc.free_chunks(page->base()), 512u);
  EXPECT_EQ(page->string_alloc.free_chunks(page->base()), 64u);
  // Ids start at 1 because 0 in a cell means that it has no style.
  EXPECT_EQ(page->styles.next_id, 1);
  EXPECT_EQ(page->hyperlink_set.next_id, 1);
  EXPECT_EQ(page->styles.living, 0u);
  EXPECT_EQ(page->hyperlink_set.living, 0u);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));
}

TEST(PageAllocator, ZeroingAKeptBlockGivesItsMemoryBack) {
  PageAllocator& alloc = mmap_page_allocator();
  std::byte* block = alloc.allocate(std_size);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xab, std_size);
  alloc.zero(block, 1000);  // part of a page: written, still resident
  EXPECT_EQ(block[999], std::byte{0});
  EXPECT_EQ(block[1000], std::byte{0xab});
  alloc.zero(block, std_size);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(std_size / page);
  // Residency has to be queried before the contents are read back, as reading a released page
  // brings it into memory again. mincore writes one byte per system page, with the lowest bit
  // telling whether it is resident.
  ASSERT_EQ(mincore(block, std_size, resident.data()), 0);
  size_t kept = 0;
  for (unsigned char r : resident) kept += r & 1;
  EXPECT_EQ(kept, 0u);
  // A stride just under 4096 touches each 4096-byte stretch at least once, at a shifting position.
  for (size_t i = 0; i < std_size; i += 4093) ASSERT_EQ(block[i], std::byte{0}) << i;
  alloc.free(block, std_size);
}

TEST(Page, RequestedRowsAreCappedByCapacity) {
  OwnedPage page(testing::small_capacity(10, 5), 9);
  EXPECT_EQ(page->size.rows, 5);
}

TEST(Page, InitRefusesAShortBlock) {
  // The standard layout needs 589824 bytes, so init has to turn down a block of 4096.
  std::vector<std::byte> small(4096);
  EXPECT_EQ(Page::init(small.data(), small.size(), std_capacity, 1).error(), Error::OutOfMemory);
}

TEST(Page, BitmapSpareBitsStartTaken) {
  Capacity c = testing::small_capacity(10, 4);
  c.grapheme_bytes = 70 * 16;  // 70 chunks: two words, 58 bits that name no chunk
  OwnedPage page(c, 4);
  EXPECT_EQ(page->grapheme_alloc.bitmap_count, 2u);
  EXPECT_EQ(page->grapheme_alloc.free_chunks(page->base()), 70u);
  // Fill every real chunk; the next allocation must fail, not run off the area.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(page->grapheme_alloc.alloc(page->base(), 16)) << i;
  EXPECT_EQ(page->grapheme_alloc.alloc(page->base(), 16).error(), Error::OutOfMemory);
}

TEST(Page, CloneIsAnIndependentByteCopy) {
  OwnedPage source(*std_capacity.adjust(80), 10);
  auto [row, cell] = source->get_row_and_cell(3, 2);
  cell->set_codepoint('a');
  ASSERT_TRUE(source->append_grapheme(*row, *cell, 0x301));
  const auto style = source->add_style(Style{Color::palette(3), {}, {}, Style::kBold});
  ASSERT_TRUE(style);
  cell->set_style_id(*style);
  row->set_styled(true);
  const auto link = source->insert_hyperlink(Hyperlink{std::string("id1"), "https://example.org"});
  ASSERT_TRUE(link);
  ASSERT_TRUE(source->set_hyperlink(*row, *cell, *link));
  source->release_hyperlink(*link);

  auto copied = source->clone(mmap_page_allocator());
  ASSERT_TRUE(copied);
  OwnedPage clone(*copied);
  EXPECT_NE(clone->memory.ptr, source->memory.ptr);
  ASSERT_EQ(clone->memory.len, source->memory.len);
  // The bytes can match although the blocks lie at different addresses, because rows refer to
  // their cells by offset from the page base. A stored pointer would break this and leave the
  // clone pointing into its source.
  EXPECT_EQ(std::memcmp(clone->memory.ptr, source->memory.ptr, source->memory.len), 0);
  EXPECT_TRUE(page_is_sound(*clone, Page::RefCheck::exact));

  // Changing the source leaves every byte of the clone as it was.
  std::vector<std::byte> snapshot(clone->memory.ptr, clone->memory.ptr + clone->memory.len);
  // Clearing the row gives up its style, grapheme and link in the source, and the next two lines
  // write new data there. Storage shared between the pages would show up as a changed byte in the
  // snapshot comparison.
  source->clear_cells(*row, 0, 80);
  ASSERT_TRUE(source->append_grapheme(source->get_row(0), source->get_cells(source->get_row(0))[0], 0x308));
  source->get_cells(source->get_row(5))[1].set_codepoint('z');
  EXPECT_EQ(std::memcmp(clone->memory.ptr, snapshot.data(), snapshot.size()), 0);

  auto [crow, ccell] = clone->get_row_and_cell(3, 2);
  ASSERT_TRUE(ccell->has_grapheme());
  EXPECT_EQ(clone->lookup_grapheme(*ccell)->front(), 0x301u);
  EXPECT_TRUE(clone->style(ccell->style_id()).eql(Style{Color::palette(3), {}, {}, Style::kBold}));
  EXPECT_EQ(clone->hyperlink_entry(*clone->lookup_hyperlink(*ccell)).uri_text(*clone), "https://example.org");
  EXPECT_TRUE(page_is_sound(*source, Page::RefCheck::exact));
  EXPECT_TRUE(page_is_sound(*clone, Page::RefCheck::exact));
}

TEST(Page, ExactRowCapacityOfPlainRowsIsEmpty) {
  OwnedPage page(testing::small_capacity(20, 10), 10);
  page->get_cells(page->get_row(1))[0].set_codepoint('x');
  const auto c = page->exact_row_capacity(0, 4);
  ASSERT_TRUE(c);
  // The end row is exclusive, so 0 to 4 means four rows. A lone codepoint lives in the cell
  // itself, so row 1 adds nothing to the side areas.
  EXPECT_EQ(*c, (Capacity{20, 4, 0, 0, 0, 0}));
}

TEST(Page, ExactRowCapacityCountsWhatTheRowsUse) {
  OwnedPage page(testing::small_capacity(20, 10), 10);
  std::byte* base = page->base();
  const auto s1 = page->add_style(Style{Color::palette(1), {}, {}, 0});
  const auto s2 = page->add_style(Style{Color::palette(2), {}, {}, 0});
  Row& row = page->get_row(2);
  Cell* cs = page->get_cells(row);
  row.set_styled(true);
  cs[0].set_style_id(*s1);
  cs[1].set_style_id(*s2);
  cs[2].set_style_id(*s1);
  // Each add_style call gave one reference, taken by cells 0 and 1. Cell 2 shares the first style
  // and needs a further one, or the exact check would find two users and a count of one.
  page->styles.use(base, *s1);
  cs[3].set_codepoint('e');
  for (uint32_t cp : {0x301u, 0x302u, 0x303u, 0x304u, 0x305u}) ASSERT_TRUE(page->append_grapheme(row, cs[3], cp));
  const auto link = page->insert_hyperlink(Hyperlink{std::string(40, 'i'), std::string(33, 'u')});
  ASSERT_TRUE(link);
  for (int x = 5; x < 8; ++x) ASSERT_TRUE(page->set_hyperlink(row, cs[x], *link));
  page->release_hyperlink(*link);
  EXPECT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  // Sharing must be counted once: three styled cells use two styles, and three linked cells use
  // one link with one copy of its strings. The extra 1 in the set sizes makes room for id 0, which
  // is never handed out. The 40-byte id and the 33-byte URI each round up to 64 in 32-byte chunks.
  const auto c = page->exact_row_capacity(2, 3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cols, 20);
  EXPECT_EQ(c->rows, 1);
  EXPECT_EQ(c->styles, 4);               // (2 + 1) / 0.8125 rounded up
  EXPECT_EQ(c->grapheme_bytes, 32u);     // 5 codepoints, 20 bytes, in 16-byte steps
  EXPECT_EQ(c->hyperlink_bytes, 3 * 48);  // (1 + 1) / 0.8125 rounded up
  EXPECT_EQ(c->string_bytes, 64u + 64u);

  // A page laid out for that capacity takes a copy of the row.
  OwnedPage exact(*c, 1);
  // Copying the row proves that the computed capacity is enough in practice, not just that it
  // matches the arithmetic.
  ASSERT_TRUE(exact->clone_partial_row_from(*page, exact->get_row(0), row, 0, 20));
  EXPECT_TRUE(page_is_sound(*exact, Page::RefCheck::exact));
}

TEST(Page, IntegrityCatchesCorruption) {
  OwnedPage page(testing::small_capacity(10, 4), 4);
  auto [row, cell] = page->get_row_and_cell(2, 1);
  cell->set_codepoint('a');
  ASSERT_TRUE(page->append_grapheme(*row, *cell, 0x301));
  const auto style = page->add_style(Style{{}, Color::palette(4), {}, 0});
  cell->set_style_id(*style);
  row->set_styled(true);
  // The undamaged page has to pass first, so that each error below can only come from the damage
  // done to its clone.
  ASSERT_TRUE(page_is_sound(*page, Page::RefCheck::exact));

  const struct {
    const char* what;
    void (*damage)(Page&, Row&, Cell&);
    IntegrityError expected;
  } cases[] = {
      {"row flag cleared", [](Page&, Row& r, Cell&) { r.set_grapheme(false); }, IntegrityError::UnmarkedGraphemeRow},
      {"style row flag cleared", [](Page&, Row& r, Cell&) { r.set_styled(false); }, IntegrityError::UnmarkedStyleRow},
      {"extra style reference", [](Page& p, Row&, Cell& c) { p.styles.use(p.base(), c.style_id()); },
       IntegrityError::MismatchedStyleRef},
      {"grapheme chunk freed",
       [](Page& p, Row&, Cell& c) {
         const auto slice = *p.grapheme_map.get(p.base(), p.offset_of(&c));
         // The map entry stays while its chunk is marked free, so the bitmap and the map disagree
         // about what is in use.
         p.grapheme_alloc.free(p.base(), slice.offset, 16);
       },
       IntegrityError::GraphemeChunksMismatch},
      {"tag without map entry",
       [](Page& p, Row& r, Cell&) {
         // Cell 5 is blank and has no entry in the grapheme map, so the tag alone makes it
         // inconsistent.
         Cell& other = p.get_cells(r)[5];
         other.set_content_tag(Cell::ContentTag::codepoint_grapheme);
       },
       IntegrityError::MissingGraphemeData},
      {"row offset", [](Page&, Row& r, Cell&) { r.set_cells(r.cells() + 8); }, IntegrityError::RowCellOffset},
      {"lone spacer tail", [](Page& p, Row& r, Cell&) { p.get_cells(r)[7].set_wide(Cell::Wide::spacer_tail); },
       IntegrityError::InvalidSpacerTail},
  };
  for (const auto& c : cases) {
    // Each case damages its own clone, so no error can hide or cause another. The row and cell are
    // looked up again in the clone because the outer references belong to the original page.
    auto copied = page->clone(mmap_page_allocator());
    ASSERT_TRUE(copied);
    OwnedPage damaged(*copied);
    auto [drow, dcell] = damaged->get_row_and_cell(2, 1);
    c.damage(*damaged, *drow, *dcell);
    const auto r = damaged->verify_integrity(Page::RefCheck::exact);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.expected) << c.what << ": got " << error_name(r.error());
  }
}

}  // namespace
}  // namespace halvane::terminal
