// Line feeds through page list growth with the scrollback limit reached.
//   make bench-page-list    (HALVANE_BENCH_LF_BYTES=... to change the 1 GiB)
// libvterm scrolls about a hundred times slower, so it gets 8 MiB of line
// feeds (HALVANE_BENCH_PEER_LF_BYTES); rows per second compare directly.
// Every line feed at the bottom of a full screen is one grow(); the limit is
// 10,000,000 bytes at 80x24, so the list recycles its oldest page once it
// holds 16. Reported: rows per second and the process's resident memory at
// its highest during the run (sampled), with its growth over the start.
// The peer feeds the same line feeds to a libvterm screen of 80x24 whose
// scrollback callback only counts lines (libvterm keeps no scrollback itself).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "terminal/page_list.h"

namespace {

using halvane::heap_allocator;
using halvane::terminal::mmap_page_allocator;
using halvane::terminal::PageList;

uint64_t from_env(const char* name, uint64_t fallback) {
  if (const char* v = std::getenv(name)) return std::strtoull(v, nullptr, 10);
  return fallback;
}
uint64_t line_feeds() { return from_env("HALVANE_BENCH_LF_BYTES", uint64_t{1} << 30); }
uint64_t peer_line_feeds() { return from_env("HALVANE_BENCH_PEER_LF_BYTES", uint64_t{8} << 20); }

double resident_mb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_PageListLineFeeds(benchmark::State& state) {
  const uint64_t n = line_feeds();
  double start = 0;
  double peak = 0;
  for (auto _ : state) {
    start = resident_mb();
    peak = start;
    PageList list;
    if (!list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    for (uint64_t i = 0; i < n; ++i) {
      if (!list.grow()) {
        state.SkipWithError("grow failed");
        return;
      }
      if ((i & 0xfffff) == 0) peak = std::max(peak, resident_mb());
    }
    peak = std::max(peak, resident_mb());
    benchmark::DoNotOptimize(list.total_rows);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = peak;
  state.counters["rss_growth_mb"] = peak - start;
  state.counters["line_feeds"] = static_cast<double>(n);
}
BENCHMARK(BM_PageListLineFeeds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int count_line(int, const VTermScreenCell*, void* user) {
  ++*static_cast<uint64_t*>(user);
  return 1;
}

void BM_LibvtermLineFeeds(benchmark::State& state) {
  const uint64_t n = peer_line_feeds();
  const std::string chunk(1 << 16, '\n');
  double start = 0;
  double peak = 0;
  uint64_t pushed = 0;
  for (auto _ : state) {
    start = resident_mb();
    peak = start;
    VTerm* vt = vterm_new(24, 80);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = count_line;
    vterm_screen_set_callbacks(screen, &callbacks, &pushed);
    vterm_screen_reset(screen, 1);
    for (uint64_t done = 0; done < n; done += chunk.size()) {
      vterm_input_write(vt, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), n - done)));
      if ((done & 0xffffff) == 0) peak = std::max(peak, resident_mb());
    }
    peak = std::max(peak, resident_mb());
    vterm_free(vt);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = peak;
  state.counters["rss_growth_mb"] = peak - start;
  state.counters["line_feeds"] = static_cast<double>(n);
}
BENCHMARK(BM_LibvtermLineFeeds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
