// Reflow of a full 10 MB scrollback from 80 to 120 columns, and of a
// scrollback of 100,000 lines of 100 characters from 100 to 80 columns and
// back out to 120 (each line wraps once at 80).
//   make bench-reflow
// The terminal is filled through printing until its page list holds its
// 10,000,000-byte limit of text lines (some long enough to soft-wrap), then
// resized once to 120 columns with reflow. Reported: the time of that one
// resize, the rows it reflowed, and the resident memory at its highest during
// the resize (sampled every millisecond by a second thread) over the memory
// before it.
// The peer: this libvterm has no reflow and keeps no scrollback, so it gets a
// screen as tall as our whole list, filled with the same lines, and resized
// to 120 columns the same way (its cells re-laid without reflow).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

extern "C" {
#include <vterm.h>
}

#include "terminal/terminal.h"

namespace {

using halvane::terminal::heapAllocator;
using halvane::terminal::mmapPageAllocator;
using halvane::terminal::Terminal;

double residentMb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Samples the resident memory while a measured step runs.
class PeakSampler {
 public:
  PeakSampler() : start_(residentMb()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const double now = residentMb();
        double seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  double finish() {
    stop_ = true;
    thread_.join();
    return std::max(peak_.load(), residentMb()) - start_;
  }

 private:
  double start_;
  std::atomic<double> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string line(uint64_t i) {
  std::string s = "line " + std::to_string(i) + " ";
  const size_t len = 20 + (i * 37) % 140;  // 20 to 159 characters: a third wrap at 80
  while (s.size() < len) s += static_cast<char>('a' + (s.size() + i) % 26);
  return s + "\n";
}

uint64_t g_rows = 0;

bool initTerminal(Terminal& t, uint16_t cols, uint64_t max_scrollback) {
  Terminal::Options o;
  o.cols = cols;
  o.rows = 24;
  o.max_scrollback = max_scrollback;
  return static_cast<bool>(t.init(heapAllocator(), mmapPageAllocator(), o));
}

void BM_ReflowFullScrollback(benchmark::State& state) {
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    if (!initTerminal(t, 80, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    auto& list = t.screen().page_list;
    for (uint64_t i = 0; list.page_bytes + 589'824 <= list.maxSize() || i % 1000 != 0; ++i) {
      if (!t.printString(line(i))) {
        state.SkipWithError("print failed");
        return;
      }
    }
    g_rows = list.total_rows;
    PeakSampler sampler;
    state.ResumeTiming();
    if (!t.resize(120, 24)) state.SkipWithError("resize failed");
    state.PauseTiming();
    growth = sampler.finish();
    state.counters["rows"] = static_cast<double>(g_rows);
    state.counters["bytes"] = static_cast<double>(list.page_bytes);
    state.ResumeTiming();
  }
  state.counters["peak_rss_growth_mb"] = growth;
}
BENCHMARK(BM_ReflowFullScrollback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100,000 lines that each fill a 100-column row; the limit holds them all.
void BM_ReflowLongLines(benchmark::State& state) {
  const auto from = static_cast<uint16_t>(state.range(0));
  const auto to = static_cast<uint16_t>(state.range(1));
  constexpr uint64_t kLines = 100'000;
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    if (!initTerminal(t, 100, 1'000'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    std::string text;
    for (uint64_t i = 0; i < kLines; ++i) {
      std::string s = "line " + std::to_string(i) + " ";
      while (s.size() < 100) s += static_cast<char>('a' + (s.size() + i) % 26);
      text += s + "\n";
    }
    if (!t.printString(text) || (from != 100 && !t.resize(from, 24))) {
      state.SkipWithError("setup failed");
      return;
    }
    state.counters["rows"] = static_cast<double>(t.screen().page_list.total_rows);
    PeakSampler sampler;
    state.ResumeTiming();
    if (!t.resize(to, 24)) state.SkipWithError("resize failed");
    state.PauseTiming();
    growth = sampler.finish();
    state.ResumeTiming();
  }
  state.counters["peak_rss_growth_mb"] = growth;
}
BENCHMARK(BM_ReflowLongLines)
    ->ArgNames({"from", "to"})
    ->Args({100, 80})
    ->Args({80, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_LibvtermResizeSameRows(benchmark::State& state) {
  const int rows = g_rows > 0 ? static_cast<int>(g_rows) : 20'000;
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VTerm* vt = vterm_new(rows, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (int i = 0; i < rows; ++i) {
      const std::string s = line(static_cast<uint64_t>(i));
      vterm_input_write(vt, s.data(), s.size() - 1);
      vterm_input_write(vt, "\r\n", 2);
    }
    PeakSampler sampler;
    state.ResumeTiming();
    vterm_set_size(vt, rows, 120);
    state.PauseTiming();
    growth = sampler.finish();
    vterm_free(vt);
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["peak_rss_growth_mb"] = growth;
}
BENCHMARK(BM_LibvtermResizeSameRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
