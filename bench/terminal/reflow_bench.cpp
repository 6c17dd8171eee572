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
// reflows its history: on the benchmark's own Xvfb display, with a history of
// 100,000 lines that `cat` of the same 100,000 long lines fills, its window
// is resized to the same column counts; the time runs from the resize
// request until the process (which reflows and then draws) goes quiet,
// so it includes one frame that the engine's own figure leaves out. The app
// is measured the same way on the same display: its terminal holds the same
// lines, the view's box is resized to the same column counts, and the time
// runs until the whole process goes quiet. Each process's CPU time over that
// span is reported beside it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Nanoseconds every thread of the process has run, or nothing once it is
// gone. The whole process, not one thread: terminals split a resize between
// threads differently (ours reflows on one and draws on another).
std::optional<uint64_t> processRunNs(pid_t pid) {
  std::error_code error;
  std::optional<uint64_t> total;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream f(task.path() / "schedstat");
    uint64_t ns = 0;
    if (f >> ns) total = total.value_or(0) + ns;
  }
  return total;
}

using Clock = std::chrono::steady_clock;

// When the process last ran before it stayed quiet for `quiet`: ran less than
// kIdleAllowance over that span, which an idle process's timers (a poll, a
// clock) stay within; nothing when it ended or never went quiet within the
// hang limit.
constexpr uint64_t kIdleAllowanceNs = 3'000'000;
std::optional<Clock::time_point> lastRunBeforeQuiet(pid_t pid, std::chrono::milliseconds quiet) {
  struct Sample {
    Clock::time_point at;
    uint64_t ns;
  };
  std::deque<Sample> window;  // the samples of the last `quiet`
  auto seen = processRunNs(pid);
  Clock::time_point changed = Clock::now();  // the last sample before the window that saw the process run
  const auto limit = changed + std::chrono::minutes(5);
  if (!seen) return std::nullopt;
  window.push_back({changed, *seen});
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = processRunNs(pid);
    if (!now) return std::nullopt;
    const auto at = Clock::now();
    window.push_back({at, *now});
    while (window.size() > 1 && at - window[1].at >= quiet) {
      if (window[1].ns != window[0].ns) changed = window[1].at;
      window.pop_front();
    }
    if (at - window.front().at >= quiet && *now - window.front().ns <= kIdleAllowanceNs) return changed;
  }
  return std::nullopt;
}

constexpr auto kQuiet = std::chrono::milliseconds(300);

// One display for every desktop terminal measured here, so that each draws
// to the same kind of screen at the same size.
desktop_test::XDisplay& sharedDisplay() {
  static desktop_test::XDisplay display(1600, 1000);
  return display;
}

// A home of its own for a desktop terminal: no user configuration.
std::map<std::string, std::string> homeEnv(const std::filesystem::path& home) {
  for (const char* sub : {"config", "cache", "run"}) std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  return {{"DISPLAY", sharedDisplay().name()},
          {"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"LIBGL_ALWAYS_SOFTWARE", "1"}};
}

// A desktop terminal's resize from `from` to `to` columns, timed as the user
// waits for it: from the resize request until the whole process goes quiet
// (its reflow and the frame that shows it), and the CPU all its threads
// spent meanwhile. `resize(cols)` asks for the size.
struct DesktopResize {
  double seconds = 0, cpu_ms = 0;
};
std::optional<DesktopResize> timeDesktopResize(pid_t pid, int from, int to, const std::function<void(int)>& resize) {
  if (from != 100) {
    resize(from);
    if (!lastRunBeforeQuiet(pid, kQuiet)) return std::nullopt;
  }
  const auto ran = processRunNs(pid);
  const auto start = Clock::now();
  resize(to);
  const auto end = lastRunBeforeQuiet(pid, kQuiet);
  const auto ran_after = processRunNs(pid);
  if (!end || !ran || !ran_after) return std::nullopt;
  return DesktopResize{std::chrono::duration<double>(*end - start).count(), static_cast<double>(*ran_after - *ran) / 1e6};
}

// alacritty with the long lines in its history, its window resized.
void BM_AlacrittyReflowLongLines(benchmark::State& state) {
  const auto from = static_cast<int>(state.range(0));
  const auto to = static_cast<int>(state.range(1));
  double cpu_ms = 0;
  if (std::system("command -v alacritty >/dev/null 2>&1") != 0) {
    state.SkipWithError("alacritty is not installed");
    return;
  }
  for (auto _ : state) {
    try {
      dovrin_test::TempDir dir;
      std::ofstream(dir / "lines.txt") << longLines();
      auto& display = sharedDisplay();
      desktop_test::Child alacritty(
          {"alacritty", "--title", "bench-reflow", "-o", "scrolling.history=100000", "-o", "font.size=11", "-o",
           "window.dimensions.columns=100", "-o", "window.dimensions.lines=24", "-e", "sh", "-c",
           "cat '" + (dir / "lines.txt").string() + "'; exec sleep 100000"},
          homeEnv(dir / "home"));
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
      const auto resized = timeDesktopResize(alacritty.pid(), from, to, [&](int cols) {
        XResizeWindow(display.x(), *window, static_cast<unsigned>(width - 100 * cell + cols * cell),
                      static_cast<unsigned>(height));
        XFlush(display.x());
      });
      if (!resized) {
        state.SkipWithError("alacritty never went quiet");
        return;
      }
      state.SetIterationTime(resized->seconds);
      cpu_ms = resized->cpu_ms;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["process_cpu_ms"] = cpu_ms;
}
BENCHMARK(BM_AlacrittyReflowLongLines)
    ->ArgNames({"from", "to"})
    ->Args({100, 80})
    ->Args({80, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The app with the same lines in its terminal's history, the view's box
// resized as the page resizes it when the window does.
void BM_DovrinReflowLongLines(benchmark::State& state) {
  const auto from = static_cast<int>(state.range(0));
  const auto to = static_cast<int>(state.range(1));
  double cpu_ms = 0;
  for (auto _ : state) {
    try {
      dovrin_test::TempDir dir;
      const auto folder = dir.path().string();
      std::ofstream(dir / "lines.txt") << longLines();
      // Tells its size until told to go, then fills the history as alacritty's is.
      std::ofstream(dir / "fill.sh") << "until [ -e " << folder << "/go ]; do stty size > " << folder
                                     << "/size.part && mv " << folder << "/size.part " << folder
                                     << "/size; sleep 0.05; done\ncat " << folder << "/lines.txt\nexec sleep 100000\n";
      // The app keeps a home of its own, where its settings file is.
      desktop_test::DovrinDesktop app(sharedDisplay(), {{"SHELL", "/bin/sh"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
      std::ofstream(app.engine_config()) << "command = /bin/sh " << folder << "/fill.sh\nfont-size = 11\n"
                                         << "scrollback-limit = 1000000000\ncursor-style-blink = false\n"
                                         << "window-padding-x = 0\nwindow-padding-y = 0\n";
      desktop_test::started_main_window(sharedDisplay(), app);
      const auto box = [&](int width) {
        const std::string args = R"({"projectId":1,"workingDirectory":")" + folder +
                                 R"(","x":20,"y":40,"width":)" + std::to_string(width) + R"(,"height":400})";
        return app.call(app.main_token(), "show_embedded_terminal", args).status == 200;
      };
      const auto columns = [&]() -> std::optional<int> {
        std::ifstream in(dir / "size");
        int rows = 0, cols = 0;
        if (in >> rows >> cols && cols > 0) return cols;
        return std::nullopt;
      };
      // The box that holds 100 of the cells the shell reports.
      int width = 1000;
      double cell = 0;
      for (int attempt = 0; attempt < 6; ++attempt) {
        std::optional<int> cols;
        if (!box(width) || !desktop_test::eventually([&] { return (cols = columns()).has_value(); })) break;
        // The size a moment later: the shell hears of a new box on its own time.
        desktop_test::eventually([&] {
          const auto before = columns();
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return columns() == before && (cols = before).has_value();
        });
        if (cell == 0) cell = double(width) / *cols;
        if (*cols == 100) break;
        width += int((100 - *cols) * cell);
      }
      if (columns() != 100) {
        const auto seen = columns();
        state.SkipWithError(("the terminal never had 100 columns (" + (seen ? std::to_string(*seen) : "none") +
                             " at " + std::to_string(width) + " px): " + app.error_output())
                                .c_str());
        return;
      }
      std::ofstream(dir / "go");
      // Its history filled and drawn.
      if (!lastRunBeforeQuiet(app.pid(), std::chrono::milliseconds(1000))) {
        state.SkipWithError("dovrin never went quiet");
        return;
      }
      const auto resized =
          timeDesktopResize(app.pid(), from, to, [&](int wanted) { box(int(wanted * cell + cell / 2)); });
      if (!resized) {
        state.SkipWithError("dovrin never went quiet");
        return;
      }
      state.SetIterationTime(resized->seconds);
      cpu_ms = resized->cpu_ms;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["process_cpu_ms"] = cpu_ms;
}
BENCHMARK(BM_DovrinReflowLongLines)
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
