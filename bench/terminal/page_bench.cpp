// Memory of scrollback full of plain text at 80 columns: bytes per cell.
//   make bench-page
// "bytes_per_cell" is what the pages keep resident (mincore over each block);
// "block_bytes_per_cell" is the whole block as scrollback accounting counts it.
// BM_PagePlainText80 fills fresh pages; BM_PageListScrollback80 runs a page
// list at its 10 MB limit long enough that every page is a recycled block.
// The peer row feeds the same text into a libvterm screen of as many rows and
// reports its heap growth per cell, and the size of the cell record a libvterm
// embedder keeps for each scrollback cell.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "terminal/page.h"
#include "terminal/page_list.h"

namespace {

using halvane::terminal::Capacity;
using halvane::terminal::Cell;
using halvane::terminal::mmap_page_allocator;
using halvane::terminal::Page;
using halvane::terminal::PageList;
using halvane::terminal::std_capacity;

constexpr uint16_t kCols = 80;
constexpr int kPages = 16;

size_t resident_bytes(const std::byte* block, size_t len) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((len + page - 1) / page);
  if (mincore(const_cast<std::byte*>(block), len, pages.data()) != 0) return len;
  size_t resident = 0;
  for (unsigned char p : pages) resident += (p & 1) ? page : 0;
  return resident;
}

char text_at(uint32_t x, uint32_t y) { return static_cast<char>('!' + (x * 7 + y * 13) % 94); }

void BM_PagePlainText80(benchmark::State& state) {
  const Capacity capacity = *std_capacity.adjust(kCols);
  double resident = 0;
  double blocks = 0;
  double cells = 0;
  for (auto _ : state) {
    std::vector<Page> pages;
    for (int i = 0; i < kPages; ++i) {
      auto page = Page::create(mmap_page_allocator(), capacity, capacity.rows);
      if (!page) {
        state.SkipWithError("page creation failed");
        return;
      }
      for (uint16_t y = 0; y < page->size.rows; ++y) {
        Cell* row = page->get_cells(page->get_row(y));
        for (uint16_t x = 0; x < kCols; ++x) row[x] = Cell::with_codepoint(static_cast<uint8_t>(text_at(x, y)));
      }
      pages.push_back(*page);
    }
    resident = blocks = cells = 0;
    for (Page& p : pages) {
      resident += static_cast<double>(resident_bytes(p.memory.ptr, p.memory.len));
      blocks += static_cast<double>(p.memory.len);
      cells += static_cast<double>(p.size.rows) * p.size.cols;
      benchmark::DoNotOptimize(p.memory.ptr);
    }
    for (Page& p : pages) p.destroy(mmap_page_allocator());
  }
  state.counters["bytes_per_cell"] = resident / cells;
  state.counters["block_bytes_per_cell"] = blocks / cells;
  state.counters["rows"] = cells / kCols;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_PagePlainText80)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageListScrollback80(benchmark::State& state) {
  double resident = 0;
  double blocks = 0;
  double cells = 0;
  for (auto _ : state) {
    PageList list;
    if (!list.init(halvane::heap_allocator(), mmap_page_allocator(), kCols, 24, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    for (uint32_t y = 0; y < 40000; ++y) {
      if (!list.grow()) {
        state.SkipWithError("grow failed");
        return;
      }
      Page& page = list.last->page;
      Cell* row = page.get_cells(page.get_row(static_cast<uint16_t>(page.size.rows - 1)));
      for (uint16_t x = 0; x < kCols; ++x) row[x] = Cell::with_codepoint(static_cast<uint8_t>(text_at(x, y)));
    }
    resident = blocks = cells = 0;
    for (auto* n = list.first; n != nullptr; n = n->next) {
      resident += static_cast<double>(resident_bytes(n->page.memory.ptr, n->page.memory.len));
      blocks += 589824.0;
      cells += static_cast<double>(n->page.size.rows) * kCols;
    }
  }
  state.counters["bytes_per_cell"] = resident / cells;
  state.counters["block_bytes_per_cell"] = blocks / cells;
  state.counters["rows"] = cells / kCols;
}
BENCHMARK(BM_PageListScrollback80)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibvtermScreenPlainText80(benchmark::State& state) {
  const int rows = static_cast<int>(std_capacity.adjust(kCols)->rows) * kPages;
  double heap = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    VTerm* vt = vterm_new(rows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string line(kCols, ' ');
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < kCols; ++x) line[x] = text_at(x, y);
      vterm_input_write(vt, line.data(), line.size());
      if (y + 1 < rows) vterm_input_write(vt, "\r\n", 2);
    }
    heap = static_cast<double>(mallinfo2().uordblks - before);
    vterm_free(vt);
  }
  const double cells = double{1} * rows * kCols;
  state.counters["bytes_per_cell"] = heap / cells;
  state.counters["scrollback_cell_bytes"] = sizeof(VTermScreenCell);
  state.counters["rows"] = rows;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_LibvtermScreenPlainText80)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
