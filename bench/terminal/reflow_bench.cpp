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
// The peers: this libvterm has no reflow and keeps no scrollback, so it gets a
// screen as tall as our whole list, filled with the same lines, and resized
// to 120 columns the same way (its cells re-laid without reflow). alacritty
// reflows its history: on an Xvfb display of its own, with a history of
// 100,000 lines that `cat` of the same 100,000 long lines fills, its window
// is resized to the same column counts; the time runs from the resize
// request until its main thread (which reflows and then draws) goes quiet,
// so it includes one frame that our figure leaves out. Its main thread's
// CPU time over that span is reported beside it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

extern "C" {
#include <vterm.h>
}

#include "terminal/terminal.h"
// After the engine's headers: Xlib's macros (Status, Cursor) would clash.
#include "desktop_session.h"
#include "test_support.h"

namespace {

using halvane::heap_allocator;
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
  return static_cast<bool>(t.init(heap_allocator(), mmapPageAllocator(), o));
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

constexpr uint64_t kLongLines = 100'000;

// 100,000 lines that each fill a 100-column row.
std::string longLines() {
  std::string text;
  for (uint64_t i = 0; i < kLongLines; ++i) {
    std::string s = "line " + std::to_string(i) + " ";
    while (s.size() < 100) s += static_cast<char>('a' + (s.size() + i) % 26);
    text += s + "\n";
  }
  return text;
}

// The limit holds all the long lines.
void BM_ReflowLongLines(benchmark::State& state) {
  const auto from = static_cast<uint16_t>(state.range(0));
  const auto to = static_cast<uint16_t>(state.range(1));
  double growth = 0;
  const std::string text = longLines();
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    if (!initTerminal(t, 100, 1'000'000'000)) {
      state.SkipWithError("init failed");
      return;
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

// Nanoseconds the thread has run, or nothing once it is gone.
std::optional<uint64_t> threadRunNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  if (!(f >> ns)) return std::nullopt;
  return ns;
}

using Clock = std::chrono::steady_clock;

// When the thread last ran before it stayed off the CPU for `quiet`; nothing
// when it ended or never went quiet within the hang limit.
std::optional<Clock::time_point> lastRunBeforeQuiet(pid_t pid, std::chrono::milliseconds quiet) {
  auto seen = threadRunNs(pid);
  auto changed = Clock::now();
  const auto limit = changed + std::chrono::minutes(5);
  while (seen && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = threadRunNs(pid);
    if (now != seen) {
      seen = now;
      changed = Clock::now();
    } else if (Clock::now() - changed > quiet) {
      return changed;
    }
  }
  return std::nullopt;
}

// alacritty with the long lines in its history, resized as ours is.
void BM_AlacrittyReflowLongLines(benchmark::State& state) {
  const auto from = static_cast<int>(state.range(0));
  const auto to = static_cast<int>(state.range(1));
  constexpr auto kQuiet = std::chrono::milliseconds(300);
  double cpu_ms = 0;
  if (std::system("command -v alacritty >/dev/null 2>&1") != 0) {
    state.SkipWithError("alacritty is not installed");
    return;
  }
  for (auto _ : state) {
    try {
      dovrin_test::TempDir dir;
      const auto home = dir / "home";
      for (const char* sub : {"config", "cache", "run"}) std::filesystem::create_directories(home / sub);
      std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
      std::ofstream(dir / "lines.txt") << longLines();
      desktop_test::XDisplay display;
      desktop_test::Child alacritty(
          {"alacritty", "--title", "bench-reflow", "-o", "scrolling.history=100000", "-o", "font.size=11", "-o",
           "window.dimensions.columns=100", "-o", "window.dimensions.lines=24", "-e", "sh", "-c",
           "cat '" + (dir / "lines.txt").string() + "'; exec sleep 100000"},
          {{"DISPLAY", display.name()},
           {"HOME", home.string()},
           {"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_CACHE_HOME", (home / "cache").string()},
           {"XDG_RUNTIME_DIR", (home / "run").string()},
           {"LIBGL_ALWAYS_SOFTWARE", "1"}});
      std::optional<Window> window;
      if (!desktop_test::eventually([&] {
            return alacritty.running() && (window = display.find_window("bench-reflow")) &&
                   display.is_viewable(*window);
          })) {
        state.SkipWithError("alacritty showed no window");
        return;
      }
      // Its history filled and drawn; the window is 100 cells wide and padding.
      if (!lastRunBeforeQuiet(alacritty.pid(), std::chrono::milliseconds(1000))) {
        state.SkipWithError("alacritty never went quiet");
        return;
      }
      const auto [width, height] = display.size_of(*window);
      const int cell = width / 100;
      const auto resize = [&](int cols) {
        XResizeWindow(display.x(), *window, static_cast<unsigned>(width - 100 * cell + cols * cell),
                      static_cast<unsigned>(height));
        XFlush(display.x());
      };
      if (from != 100) {
        resize(from);
        if (!lastRunBeforeQuiet(alacritty.pid(), kQuiet)) {
          state.SkipWithError("alacritty never went quiet");
          return;
        }
      }
      const auto ran = threadRunNs(alacritty.pid());
      const auto start = Clock::now();
      resize(to);
      const auto end = lastRunBeforeQuiet(alacritty.pid(), kQuiet);
      const auto ran_after = threadRunNs(alacritty.pid());
      if (!end || !ran || !ran_after) {
        state.SkipWithError("alacritty never went quiet");
        return;
      }
      state.SetIterationTime(std::chrono::duration<double>(*end - start).count());
      cpu_ms = static_cast<double>(*ran_after - *ran) / 1e6;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["main_thread_cpu_ms"] = cpu_ms;
}
BENCHMARK(BM_AlacrittyReflowLongLines)
    ->ArgNames({"from", "to"})
    ->Args({100, 80})
    ->Args({80, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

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
