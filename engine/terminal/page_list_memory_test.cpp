// What a page list keeps resident of its blocks, read back with mincore: the
// cells of a page that growth or a reflow adds at once, nothing of a block
// waiting in the pool, a recycled block's chunk areas zero; and no spare
// block after a reflow.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/page_allocator.h"

#include "terminal/page_list.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::grow_labelled;

size_t os_page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Resident pages among the whole pages of [p, p + len).
size_t resident_pages(const std::byte* p, size_t len) {
  const size_t page = os_page();
  const auto start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const auto end = (reinterpret_cast<uintptr_t>(p) + len) / page * page;
  if (end <= start) return 0;
  std::vector<unsigned char> pages((end - start) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(start), end - start, pages.data()), 0);
  size_t n = 0;
  for (unsigned char r : pages) n += r & 1;
  return n;
}

size_t whole_pages(const std::byte* p, size_t len) {
  const size_t page = os_page();
  const auto start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const auto end = (reinterpret_cast<uintptr_t>(p) + len) / page * page;
  return end > start ? (end - start) / page : 0;
}

bool kernel_populates() {
  const size_t page = os_page();
  void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool ok = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  munmap(probe, page);
  return ok;
}

size_t cell_bytes(const Page& page) { return size_t{page.capacity.rows} * page.capacity.cols * sizeof(Cell); }

using testing::LivePageAllocator;

// The name of the mapping that holds `p` in /proc/self/maps, "" for none.
std::string mapping_name(const void* p) {
  std::ifstream maps("/proc/self/maps");
  const auto address = reinterpret_cast<unsigned long>(p);
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || address < start || address >= end) continue;
    const size_t name = line.find('[');
    return name == std::string::npos ? "" : line.substr(name);
  }
  return "";
}

// The page list's blocks are the platform's tagged pages, which memory tools
// attribute to the terminal.
TEST(PageListMemory, ItsBlocksAreTaggedWhereTheKernelNamesMappings) {
  const os::TaggedPageAllocator probe(kPageListTag);
  void* tagged = probe.allocate(os::kAllocPageSize);
  ASSERT_NE(tagged, nullptr);
  const std::string tag_name = mapping_name(tagged);
  probe.free(tagged, os::kAllocPageSize);
  if (tag_name != "[anon:halvane-240]") GTEST_SKIP() << "kernel without anonymous mapping names";
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  EXPECT_EQ(mapping_name(list.first->page.memory.ptr), tag_name);
}

TEST(PageListMemory, APageThatGrowthAddsHasItsCellsResident) {
  if (!kernel_populates()) GTEST_SKIP() << "the kernel does not populate on advice";
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
  uint32_t counter = 0;
  grow_labelled(list, list.first->page.capacity.rows - 24 + 1, counter);
  ASSERT_NE(list.first, list.last);
  const Page& page = list.last->page;
  const std::byte* cells = page.memory.ptr + page.cells.offset;
  EXPECT_EQ(resident_pages(cells, cell_bytes(page)), whole_pages(cells, cell_bytes(page)));
}

// A page that leaves the list, with every row written and graphemes in
// some, leaves nothing resident in its block but the pool's link word.
TEST(PageListMemory, ABlockBackInThePoolHoldsNothingResident) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000));
  uint32_t counter = 0;
  grow_labelled(list, 3 * list.first->page.capacity.rows, counter);
  Page& first = list.first->page;
  for (uint16_t y = 0; y < first.size.rows; ++y) {
    Cell* cs = first.get_cells(first.get_row(y));
    for (uint16_t x = 0; x < first.size.cols; ++x) cs[x] = Cell::with_codepoint('a' + x % 26);
    if (y % 10 == 0) {
      ASSERT_TRUE(first.append_grapheme(first.get_row(y), cs[0], 0x301));
    }
  }
  const std::byte* block = first.memory.ptr;
  const uint32_t last_row = first.size.rows - 1u;
  list.erase_rows(Point{Point::Tag::history, {0, 0}}, Point{Point::Tag::history, {79, last_row}});
  ASSERT_NE(list.first->page.memory.ptr, block) << "the first page went";
  EXPECT_LE(resident_pages(block, PageBlockPool::kBlockSize), 1u);
}

// Graphemes in a page about to be recycled: the recycled block's grapheme
// chunks are zero again when its new page starts.
TEST(PageListMemory, ARecycledBlockStartsWithZeroGraphemeChunks) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  Page& first = list.first->page;
  const uint64_t chunks = first.grapheme_alloc.chunks.offset;
  const uint64_t chunk_bytes = uint64_t{first.capacity.grapheme_bytes};
  for (uint16_t y = 0; y < 24; ++y) {
    Cell* cs = first.get_cells(first.get_row(y));
    cs[0] = Cell::with_codepoint('e');
    ASSERT_TRUE(first.append_grapheme(first.get_row(y), cs[0], 0x301));
  }
  std::byte* block = first.memory.ptr;
  ASSERT_NE(std::count(block + chunks, block + chunks + chunk_bytes, std::byte{0}), static_cast<long>(chunk_bytes));
  uint32_t counter = 0;
  // Two pages at most without scrollback: the third one recycles the first block.
  const uint32_t rows = list.first->page.capacity.rows;
  for (uint32_t i = 0; i < 3 * rows && list.min_serial == 0; ++i) grow_labelled(list, 1, counter);
  ASSERT_EQ(list.last->page.memory.ptr, block) << "the first block was recycled";
  EXPECT_EQ(std::count(block + chunks, block + chunks + chunk_bytes, std::byte{0}), static_cast<long>(chunk_bytes));
}

TEST(PageListMemory, AReflowKeepsNoBlockItsPagesDoNotUseAndFaultsItsPagesIn) {
  LivePageAllocator pages;
  {
    PageList list;
    ASSERT_TRUE(list.init(heap_allocator(), pages, 80, 24, 10'000'000));
    uint32_t counter = 0;
    grow_labelled(list, 20000, counter);
    PageList::ResizeRequest request;
    request.cols = 120;
    request.reflow = true;
    ASSERT_TRUE(list.resize(request));
    EXPECT_EQ(pages.live, list.page_bytes);
    // The pages a reflow writes are made resident whole, the rows it has
    // not reached in the last one too.
    if (kernel_populates()) {
      const Page& page = list.last->page;
      const std::byte* cells = page.memory.ptr + page.cells.offset;
      EXPECT_EQ(resident_pages(cells, cell_bytes(page)), whole_pages(cells, cell_bytes(page)));
    }
  }
  EXPECT_EQ(pages.live, 0u);
}

}  // namespace
}  // namespace halvane::terminal
