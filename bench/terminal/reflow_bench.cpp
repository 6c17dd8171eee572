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
// request until the screen's pixels last changed before they settled (the
// reflowed text shown), so it includes the frame that the engine's own
// figure leaves out and every wait on the way to it. The app is measured the
// same way on the same display: its terminal holds the same lines, the
// view's box is resized to the same column counts, asked for as the page
// asks, a request on a connection of its own, sent through a plain socket
// (alacritty's size is one request on an X connection it has already). Each process's CPU time
// until it went quiet is reported beside it, and the time it went quiet
// (`quiet_ms`). The same again with the lines of `seq 1 100000` in the
// history, from 120 columns to 80.
// The same two terminals with a history of 100,000 lines (for the app the
// bytes of pages that hold them at 100 columns) are also timed through
// `seq 1 1000000`, which fills it and scrolls through it ten times over:
// from the start of seq until the process goes quiet, with the CPU it spent
// and its resident size at the end over that before.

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
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "raw_connection.h"
#include "terminal/terminal.h"
// After the engine's and gtest's headers: Xlib's macros (Status, Cursor,
// None) would clash.
#include "bench/desktop/screen_probe.h"
#include "desktop_session.h"
#include "test_support.h"

namespace {

using halvane::heap_allocator;
using halvane::terminal::mmap_page_allocator;
using halvane::terminal::Terminal;

double resident_mb() {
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
  PeakSampler() : start_(resident_mb()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const double now = resident_mb();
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
    return std::max(peak_.load(), resident_mb()) - start_;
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

bool init_terminal(Terminal& t, uint16_t cols, uint64_t max_scrollback) {
  Terminal::Options o;
  o.cols = cols;
  o.rows = 24;
  o.max_scrollback = max_scrollback;
  return static_cast<bool>(t.init(heap_allocator(), mmap_page_allocator(), o));
}

void BM_ReflowFullScrollback(benchmark::State& state) {
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    if (!init_terminal(t, 80, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    auto& list = t.screen().page_list;
    for (uint64_t i = 0; list.page_bytes + 589'824 <= list.max_size() || i % 1000 != 0; ++i) {
      if (!t.print_string(line(i))) {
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
std::string long_lines() {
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
  const std::string text = long_lines();
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    if (!init_terminal(t, 100, 1'000'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    if (!t.print_string(text) || (from != 100 && !t.resize(from, 24))) {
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

// A desktop terminal's processes: the one started and those it started in
// its own session (the app's web page and network processes), not the shell
// of its terminal, which has a session of its own.
using Processes = std::vector<pid_t>;
Processes terminal_processes(pid_t pid) {
  struct Stat {
    pid_t parent = 0;
    pid_t session = 0;
  };
  std::map<pid_t, Stat> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(text.substr(end + 1));
    std::string state;
    Stat st;
    pid_t group = 0;
    if (rest >> state >> st.parent >> group >> st.session) all[std::stoi(name)] = st;
  }
  Processes found{pid};
  const pid_t session = all.count(pid) != 0 ? all[pid].session : 0;
  for (size_t i = 0; i < found.size(); ++i) {
    for (const auto& [child, st] : all) {
      if (st.parent == found[i] && st.session == session) found.push_back(child);
    }
  }
  return found;
}

// Nanoseconds every thread of the processes has run, or nothing once the
// first is gone. Whole processes, not one thread: terminals split a resize
// between threads and processes differently (ours reflows on one thread,
// draws on another, and has its page in a process of its own).
std::optional<uint64_t> process_run_ns(const Processes& processes) {
  std::optional<uint64_t> total;
  for (const pid_t pid : processes) {
    std::error_code error;
    std::optional<uint64_t> own;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream f(task.path() / "schedstat");
      uint64_t ns = 0;
      if (f >> ns) own = own.value_or(0) + ns;
    }
    if (!own && pid == processes.front()) return std::nullopt;
    if (own) total = total.value_or(0) + *own;
  }
  return total;
}

using Clock = std::chrono::steady_clock;

// When the process last ran before it stayed quiet for `quiet`: ran less than
// kIdleAllowance over that span, which an idle process's timers (a poll, a
// clock) stay within; nothing when it ended or never went quiet within the
// hang limit.
constexpr uint64_t kIdleAllowanceNs = 3'000'000;
std::optional<Clock::time_point> last_run_before_quiet(const Processes& processes, std::chrono::milliseconds quiet) {
  struct Sample {
    Clock::time_point at;
    uint64_t ns;
  };
  std::deque<Sample> window;  // the samples of the last `quiet`
  auto seen = process_run_ns(processes);
  Clock::time_point changed = Clock::now();  // the last sample before the window that saw the process run
  const auto limit = changed + std::chrono::minutes(5);
  if (!seen) return std::nullopt;
  window.push_back({changed, *seen});
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = process_run_ns(processes);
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
desktop_test::XDisplay& shared_display() {
  static desktop_test::XDisplay display(1600, 1000);
  return display;
}

// A home of its own for a desktop terminal: no user configuration.
std::map<std::string, std::string> home_env(const std::filesystem::path& home) {
  for (const char* sub : {"config", "cache", "run"}) std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  return {{"DISPLAY", shared_display().name()},
          {"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"LIBGL_ALWAYS_SOFTWARE", "1"}};
}

// Reads the whole screen over and over on a thread of its own, keeping
// when its pixels last changed.
class ScreenWatch {
 public:
  ScreenWatch() : probe_(shared_display().x(), {0, 0, 1600, 1000}), last_(probe_.grab()), changed_(Clock::now()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto& now = probe_.grab();
        const auto at = Clock::now();
        std::lock_guard lock(mutex_);
        if (now != last_) {
          last_ = now;
          changed_ = at;
        }
        read_ = at;
      }
    });
  }
  ~ScreenWatch() {
    stop_ = true;
    thread_.join();
  }
  // When the pixels last changed, once a read after `quiet` more found them
  // the same; nothing when they keep changing for minutes.
  std::optional<Clock::time_point> settled(std::chrono::milliseconds quiet) {
    for (const auto limit = Clock::now() + std::chrono::minutes(2); Clock::now() < limit;) {
      {
        std::lock_guard lock(mutex_);
        if (read_ - changed_ >= quiet) return changed_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  desktop_bench::ShmProbe probe_;
  std::vector<uint32_t> last_;
  std::mutex mutex_;
  Clock::time_point changed_, read_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A desktop terminal's resize from `from` to `to` columns, timed as the user
// waits for it: from the resize request until the screen's pixels last
// changed (the reflowed text drawn and shown); the CPU all its threads spent
// until the whole process went quiet, and when that was. `resize(cols)` asks
// for the size.
struct DesktopResize {
  double seconds = 0, cpu_ms = 0, quiet_seconds = 0;
};
std::optional<DesktopResize> time_desktop_resize(const Processes& processes, int from, int to,
                                                 const std::function<void(int)>& resize) {
  if (from != 100) {
    resize(from);
    if (!last_run_before_quiet(processes, kQuiet)) return std::nullopt;
  }
  ScreenWatch screen;
  if (!screen.settled(kQuiet)) return std::nullopt;
  const auto ran = process_run_ns(processes);
  const auto start = Clock::now();
  resize(to);
  const auto quiet = last_run_before_quiet(processes, kQuiet);
  const auto ran_after = process_run_ns(processes);
  const auto shown = screen.settled(kQuiet);
  if (!quiet || !shown || !ran || !ran_after || *shown < start) return std::nullopt;
  const auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
  return DesktopResize{seconds(*shown), static_cast<double>(*ran_after - *ran) / 1e6, seconds(*quiet)};
}

// The shell script each desktop terminal runs: it tells the terminal's size
// (for the app, whose columns follow its box) until `go` appears in its
// folder, then runs `payload` and stays.
std::string wait_then_run(const std::filesystem::path& dir, const std::string& payload) {
  const std::string folder = dir.string();
  std::ofstream(dir / "run.sh") << "until [ -e " << folder << "/go ]; do stty size > " << folder << "/size.part && mv "
                                << folder << "/size.part " << folder << "/size; sleep 0.05; done\n"
                                << payload << "\nexec sleep 100000\n";
  return (dir / "run.sh").string();
}

// alacritty at 100 columns with a history of 100,000 lines, shown, running
// `script`; `resize(cols)` asks for a width in columns.
struct Alacritty {
  std::unique_ptr<desktop_test::Child> child;
  std::function<void(int)> resize;
  pid_t pid() const { return child->pid(); }
};
std::optional<Alacritty> start_alacritty(const dovrin_test::TempDir& dir, const std::string& script,
                                         std::string& error) {
  if (std::system("command -v alacritty >/dev/null 2>&1") != 0) {
    error = "alacritty is not installed";
    return std::nullopt;
  }
  auto& display = shared_display();
  Alacritty a;
  a.child = std::make_unique<desktop_test::Child>(
      std::vector<std::string>{"alacritty", "--title", "bench-reflow", "-o", "scrolling.history=100000", "-o",
                               "font.size=11", "-o", "window.dimensions.columns=100", "-o",
                               "window.dimensions.lines=24", "-e", "sh", script},
      home_env(dir / "home"));
  std::optional<Window> window;
  if (!desktop_test::eventually([&] {
        return a.child->running() && (window = display.find_window("bench-reflow")) && display.is_viewable(*window);
      })) {
    error = "alacritty showed no window";
    return std::nullopt;
  }
  // The window is 100 cells wide and padding.
  const auto [width, height] = display.size_of(*window);
  const int cell = width / 100;
  // Copied by name: clang before 16 cannot capture a structured binding.
  a.resize = [&display, w = *window, width = width, height = height, cell](int cols) {
    XResizeWindow(display.x(), w, static_cast<unsigned>(width - 100 * cell + cols * cell),
                  static_cast<unsigned>(height));
    XFlush(display.x());
  };
  return a;
}

// A command to the app as the page sends it, on a connection of its own (the
// page's calls were seen to open one each): its status, or 0. A plain socket,
// so that the time up to the app's accepting it is that of the request
// itself, with no HTTP client's own machinery on the way (libsoup's put
// 0.6 ms of resolving and threads before the connection).
int post_to_app(uint16_t port, const std::string& token, const std::string& command, const std::string& json) {
  try {
    bridge_test::Connection connection(port);
    const std::string request = "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Dovrin-Token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
    return connection.send_request(request) ? connection.read_reply().status : 0;
  } catch (const std::exception&) {
    return 0;  // not connected
  }
}

// The app with its terminal's box 100 columns wide, running `script`, with
// `scrollback` bytes of history; `resize(cols)` sets the box as the page
// does when the window changes.
struct Dovrin {
  std::unique_ptr<desktop_test::DovrinDesktop> app;
  std::function<void(int)> resize;
  pid_t pid() const { return app->pid(); }
};
std::optional<Dovrin> start_dovrin(const dovrin_test::TempDir& dir, const std::string& script, uint64_t scrollback,
                                   std::string& error) {
  const auto folder = dir.path().string();
  Dovrin d;
  // The app keeps a home of its own, where its settings file is.
  d.app = std::make_unique<desktop_test::DovrinDesktop>(
      shared_display(), std::map<std::string, std::string>{{"SHELL", "/bin/sh"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
  auto& app = *d.app;
  std::ofstream(app.engine_config()) << "command = /bin/sh " << script << "\nfont-size = 11\n"
                                     << "scrollback-limit = " << scrollback << "\ncursor-style-blink = false\n"
                                     << "window-padding-x = 0\nwindow-padding-y = 0\n";
  desktop_test::started_main_window(shared_display(), app);
  const auto box = [&app, folder](int width) {
    const std::string args = R"({"projectId":1,"workingDirectory":")" + folder + R"(","x":20,"y":40,"width":)" +
                             std::to_string(width) + R"(,"height":400})";
    return post_to_app(app.port(), app.main_token(), "show_embedded_terminal", args) == 200;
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
    error = "the terminal never had 100 columns (" + (seen ? std::to_string(*seen) : "none") + " at " +
            std::to_string(width) + " px): " + app.error_output();
    return std::nullopt;
  }
  d.resize = [box, cell](int cols) { box(int(cols * cell + cell / 2)); };
  return d;
}

// A desktop terminal's resize from 100 columns with the long lines in its
// history: filled once it has 100 columns, then resized, from the request
// until the whole process goes quiet.
template <class Start>
void desktop_reflow(benchmark::State& state, const char* name, const Start& start, const std::string& fill = "") {
  const auto from = static_cast<int>(state.range(0));
  const auto to = static_cast<int>(state.range(1));
  double cpu_ms = 0, quiet_ms = 0;
  for (auto _ : state) {
    try {
      dovrin_test::TempDir dir;
      std::ofstream(dir / "lines.txt") << long_lines();
      std::string error;
      auto term =
          start(dir, wait_then_run(dir.path(), fill.empty() ? "cat " + (dir / "lines.txt").string() : fill), error);
      if (!term) {
        state.SkipWithError(error.c_str());
        return;
      }
      std::ofstream(dir / "go");
      // Its history filled and drawn.
      const Processes processes = terminal_processes(term->pid());
      if (!last_run_before_quiet(processes, std::chrono::milliseconds(1000))) {
        state.SkipWithError((std::string(name) + " never went quiet").c_str());
        return;
      }
      const auto resized = time_desktop_resize(processes, from, to, term->resize);
      if (!resized) {
        state.SkipWithError((std::string(name) + " never went quiet").c_str());
        return;
      }
      state.SetIterationTime(resized->seconds);
      cpu_ms = resized->cpu_ms;
      quiet_ms = resized->quiet_seconds * 1000;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["process_cpu_ms"] = cpu_ms;
  state.counters["quiet_ms"] = quiet_ms;
}
// The resident size of another process in MB, or 0 once it is gone.
double resident_mb_of(pid_t pid) {
  long pages = 0;
  long resident = 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  if (!(in >> pages >> resident)) return 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// `seq 1 1000000` through a desktop terminal whose history holds 100,000
// lines, so that it fills the history and then scrolls through it ten times
// over: from the start of seq until the whole process goes quiet (the frames
// of the flood and the last one included), the CPU all its threads spent,
// and its resident size at the end over that before.
template <class Start>
void desktop_seq_fill(benchmark::State& state, const char* name, const Start& start) {
  double cpu_ms = 0;
  double growth = 0;
  for (auto _ : state) {
    try {
      dovrin_test::TempDir dir;
      std::string error;
      auto term = start(dir, wait_then_run(dir.path(), "seq 1 1000000"), error);
      if (!term) {
        state.SkipWithError(error.c_str());
        return;
      }
      const Processes processes = terminal_processes(term->pid());
      // Started and drawn.
      if (!last_run_before_quiet(processes, std::chrono::milliseconds(1000))) {
        state.SkipWithError((std::string(name) + " never went quiet").c_str());
        return;
      }
      const double resident = resident_mb_of(processes.front());
      const auto ran = process_run_ns(processes);
      const auto begin = Clock::now();
      std::ofstream(dir / "go");
      const auto end = last_run_before_quiet(processes, kQuiet);
      const auto ran_after = process_run_ns(processes);
      if (!end || !ran || !ran_after) {
        state.SkipWithError((std::string(name) + " never went quiet").c_str());
        return;
      }
      state.SetIterationTime(std::chrono::duration<double>(*end - begin).count());
      cpu_ms = static_cast<double>(*ran_after - *ran) / 1e6;
      growth = resident_mb_of(processes.front()) - resident;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["process_cpu_ms"] = cpu_ms;
  state.counters["rss_growth_mb"] = growth;
}

// The bytes of pages that hold 100,000 rows of 100 columns: the app's
// history as long as alacritty's.
uint64_t scrollback_of_100k_lines() {
  const auto capacity = halvane::terminal::std_capacity.adjust(100);
  const uint64_t rows = capacity ? capacity->rows : halvane::terminal::std_capacity.rows;
  return (kLongLines + rows - 1) / rows * halvane::terminal::std_size;
}

void BM_AlacrittyReflowLongLines(benchmark::State& state) {
  desktop_reflow(state, "alacritty",
                 [](auto& dir, const auto& script, auto& error) { return start_alacritty(dir, script, error); });
}
BENCHMARK(BM_AlacrittyReflowLongLines)
    ->ArgNames({"from", "to"})
    ->Args({100, 80})
    ->Args({80, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_DovrinReflowLongLines(benchmark::State& state) {
  desktop_reflow(state, "dovrin", [](auto& dir, const auto& script, auto& error) {
    return start_dovrin(dir, script, 1'000'000'000, error);
  });
}
BENCHMARK(BM_DovrinReflowLongLines)
    ->ArgNames({"from", "to"})
    ->Args({100, 80})
    ->Args({80, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The lines `seq` prints: a history of short lines, none of which wraps.
const std::string kSeqLines = "seq 1 100000";

void BM_AlacrittyReflowSeqLines(benchmark::State& state) {
  desktop_reflow(
      state, "alacritty",
      [](auto& dir, const auto& script, auto& error) { return start_alacritty(dir, script, error); }, kSeqLines);
}
BENCHMARK(BM_AlacrittyReflowSeqLines)
    ->ArgNames({"from", "to"})
    ->Args({120, 80})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_DovrinReflowSeqLines(benchmark::State& state) {
  desktop_reflow(
      state, "dovrin",
      [](auto& dir, const auto& script, auto& error) {
        return start_dovrin(dir, script, scrollback_of_100k_lines(), error);
      },
      kSeqLines);
}
BENCHMARK(BM_DovrinReflowSeqLines)
    ->ArgNames({"from", "to"})
    ->Args({120, 80})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_AlacrittySeqFill(benchmark::State& state) {
  desktop_seq_fill(state, "alacritty",
                   [](auto& dir, const auto& script, auto& error) { return start_alacritty(dir, script, error); });
}
BENCHMARK(BM_AlacrittySeqFill)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_DovrinSeqFill(benchmark::State& state) {
  desktop_seq_fill(state, "dovrin", [](auto& dir, const auto& script, auto& error) {
    return start_dovrin(dir, script, scrollback_of_100k_lines(), error);
  });
}
BENCHMARK(BM_DovrinSeqFill)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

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
