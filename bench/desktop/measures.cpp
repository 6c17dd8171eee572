#include "measures.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/desktop/process_stats.h"

namespace desktop_bench {

namespace {

using Steady = std::chrono::steady_clock;

double seconds_between(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int64_t steady_ns(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Nanoseconds on the wall clock, the clock `date +%s%N` reads in the terminal.
int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void pause_ms(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms * 1000))); }

// The rectangle's pixels once they have stopped changing for `quiet_ms`;
// throws when they keep changing for `seconds`.
std::vector<uint32_t> settled(ScreenProbe& probe, double quiet_ms = 300, double seconds = 20) {
  const auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
  std::vector<uint32_t> last = probe.grab();
  auto since = Steady::now();
  while (Steady::now() < deadline) {
    pause_ms(5);
    const auto& now = probe.grab();
    if (now != last) {
      last = now;
      since = Steady::now();
    } else if (seconds_between(since, Steady::now()) * 1000 >= quiet_ms) {
      return last;
    }
  }
  throw std::runtime_error("the terminal's pixels never stopped changing");
}

// Waits until the pixels differ from `before`, then until they settle.
std::vector<uint32_t> changed_then_settled(ScreenProbe& probe, const std::vector<uint32_t>& before) {
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (probe.grab() == before) {
    if (Steady::now() > deadline) throw std::runtime_error("a typed key never showed");
    pause_ms(2);
  }
  return settled(probe);
}

Rect grown(Rect box, int margin, const Rect& within) {
  const int left = std::max(0, box.x - margin), top = std::max(0, box.y - margin);
  const int right = std::min(within.width, box.x + box.width + margin);
  const int bottom = std::min(within.height, box.y + box.height + margin);
  return {within.x + left, within.y + top, right - left, bottom - top};
}

void run_or_throw(const Terminal& terminal, const std::string& line) {
  if (!terminal.driver().run(line)) throw std::runtime_error("the terminal's shell took no command");
}

// The line that runs `command` and then writes the answer file `name`.
std::string then_answer(const Terminal& terminal, const std::string& command, const std::string& name,
                        const std::string& answer = "") {
  const auto file = terminal.driver().file(name).string();
  return command + "; echo " + answer + " > " + file + "; : > " + file + ".done";
}

bool near_marker(uint32_t p) {
  const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
  return r < 40 && g > 215 && b < 40;
}

// The end marker: four rows in the green of 256-colour index 46 from edge
// to edge. A strip across the rows holds at least 24 green pixel rows once
// it shows; nothing in the payloads is that green.
constexpr int kStripWidth = 4, kStripHeight = 160, kMarkerRows = 24;
// It leaves the cursor where the payload put it (saved and restored).
const char* const kMarker =
    R"(printf '\0337\033[0;48;5;46m\033[1;1H\033[K\033[2;1H\033[K\033[3;1H\033[K\033[4;1H\033[K\033[0m\0338')";

// Where the terminal says its cursor is ("row;column"), asked by a cursor
// position report with the tty raw; empty when it does not answer.
std::string cursor_position(const Terminal& terminal) {
  const std::string ask =
      R"(o=$(stty -g); stty raw -echo min 0 time 30; printf '\033[6n'; r=; )"
      R"(while c=$(dd bs=1 count=1 2>/dev/null) && [ -n "$c" ] && [ "$c" != R ]; do r="$r$c"; done; stty "$o")";
  run_or_throw(terminal, then_answer(terminal, ask, "cursor", "\"${r#*\\[}\""));
  auto text = terminal.driver().answer("cursor", 60);
  if (!text) return "";
  while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back()))) text->pop_back();
  return *text;
}

bool marker_shown(const std::vector<uint32_t>& strip) {
  int run = 0, best = 0;
  for (size_t row = 0; row + kStripWidth <= strip.size(); row += kStripWidth) {
    const bool green = std::all_of(strip.begin() + ptrdiff_t(row), strip.begin() + ptrdiff_t(row + kStripWidth),
                                   near_marker);
    run = green ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best >= kMarkerRows;
}

}  // namespace

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
  return values[at];
}

Latency key_latency(const Desk& desk, const Terminal& terminal, int series, int keys, Typing typing, int every_ms) {
  // A steady cursor while typing, as the program asks (DECSCUSR 2), so the
  // pixels change only for keys; afterwards the terminal's own default again.
  // Both programs end on Ctrl+D at an empty line; bash keeps no history.
  const std::string program =
      typing == Typing::into_cat ? "cat >/dev/null" : "HISTFILE= PS1='$ ' bash --norc --noprofile -i";
  run_or_throw(terminal, then_answer(terminal, R"(printf '\033[2 q'; stty sane erase '^?')", "typing") + "; " +
                             program + "; " + then_answer(terminal, R"(printf '\033[0 q')", "typed"));
  if (!terminal.driver().answer("typing", 30)) throw std::runtime_error("the typing program never started");
  terminal.focus();

  // Where a key shows: whatever changes when one is typed and erased.
  const Rect area = terminal.area();
  Rect box;
  {
    auto whole = desk.probe(area);
    const auto blank = settled(*whole);
    desk.type_key(XK_a);
    const auto typed = changed_then_settled(*whole, blank);
    box = changed_box(blank, typed, area.width);
    desk.type_key(XK_BackSpace);
    if (changed_then_settled(*whole, typed) != blank)
      throw std::runtime_error("BackSpace does not bring the blank cell back");
  }
  auto probe = desk.key_probe(grown(box, 2, area));
  // What the probe shows with the line blank (0) and with the letter typed (1).
  std::vector<uint32_t> look[2];
  look[0] = settled(*probe);
  desk.type_key(XK_a);
  look[1] = changed_then_settled(*probe, look[0]);
  desk.type_key(XK_BackSpace);
  if (changed_then_settled(*probe, look[1]) != look[0]) throw std::runtime_error("the cell did not come back");

  Latency result;
  std::vector<double> reads;
  for (int i = 0; i < 20; ++i) {
    const auto start = Steady::now();
    probe->grab();
    reads.push_back(seconds_between(start, Steady::now()) * 1000);
  }
  result.read_ms = percentile(reads, 0.5);

  // Pairs of keys: each series ends on the blank line the next starts from.
  keys += keys % 2;
  // A pause of its own before each key, so keys do not fall in step with a frame clock.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> gap_ms(0, 17);
  auto last_sent = Steady::now();
  for (int s = 0; s < series; ++s) {
    std::vector<double> times;
    for (int k = 0; k < keys; ++k) {
      const int from = k % 2;
      if (every_ms == 0) {
        pause_ms(gap_ms(rng));
      } else {
        const double since = seconds_between(last_sent, Steady::now()) * 1000;
        if (since < every_ms) pause_ms(every_ms - since);
      }
      last_sent = Steady::now();
      // Timed from the key's handing on: XTest's request written, or the
      // virtual keyboard's answer, once the compositor has the key.
      desk.type_key(from == 0 ? XK_a : XK_BackSpace);
      const auto sent = Steady::now();
      bool seen = false;
      while (!seen && seconds_between(sent, Steady::now()) < 2) {
        seen = probe->grab() != look[from];
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      if (!seen) {
        ++result.lost;
        continue;
      }
      const auto read = Steady::now();
      // The frame's own time where the display gives it: a read answered a
      // frame or more later adds nothing.
      const int64_t shown = probe->shown_ns();
      result.frame_timed = shown > 0;
      if (shown >= steady_ns(sent) && shown <= steady_ns(read))
        times.push_back(double(shown - steady_ns(sent)) / 1e6);
      else
        times.push_back(seconds_between(sent, read) * 1000);
      // The next key starts from the finished picture.
      const auto deadline = Steady::now() + std::chrono::seconds(5);
      while (probe->grab() != look[1 - from] && Steady::now() < deadline) pause_ms(1);
    }
    result.series_p50.push_back(percentile(times, 0.5));
    result.ms.insert(result.ms.end(), times.begin(), times.end());
  }
  desk.type_key(XK_u, true);
  desk.type_key(XK_d, true);
  if (!terminal.driver().answer("typed", 30)) throw std::runtime_error("the typing program did not end on Ctrl+D");
  return result;
}

Idle idle_cost(pid_t pid, double seconds) {
  const auto before = thread_totals(pid);
  const auto start = Steady::now();
  pause_ms(seconds * 1000);
  const auto after = thread_totals(pid);
  const double elapsed = seconds_between(start, Steady::now());
  Idle idle;
  idle.cpu_percent = double(after.cpu_ns - std::min(after.cpu_ns, before.cpu_ns)) / (elapsed * 1e9) * 100;
  idle.wakeups_per_second = double(after.sleeps - std::min(after.sleeps, before.sleeps)) / elapsed;
  return idle;
}

std::pair<Idle, Idle> idle_cost_with(pid_t pid, pid_t compositor, double seconds) {
  const auto before = thread_totals(pid), compositor_before = thread_totals(compositor);
  const auto start = Steady::now();
  pause_ms(seconds * 1000);
  const auto after = thread_totals(pid), compositor_after = thread_totals(compositor);
  const double elapsed = seconds_between(start, Steady::now());
  const auto rate = [&](const ThreadTotals& a, const ThreadTotals& b) {
    Idle idle;
    idle.cpu_percent = double(b.cpu_ns - std::min(b.cpu_ns, a.cpu_ns)) / (elapsed * 1e9) * 100;
    idle.wakeups_per_second = double(b.sleeps - std::min(b.sleeps, a.sleeps)) / elapsed;
    return idle;
  };
  return {rate(before, after), rate(compositor_before, compositor_after)};
}

Throughput throughput(const Desk& desk, const Terminal& terminal, const Payload& payload, double idle_percent,
                      double max_seconds) {
  const Rect area = terminal.area();
  auto probe = desk.probe({area.x + area.width / 2 - kStripWidth / 2, area.y, kStripWidth,
                           std::min(kStripHeight, area.height)});
  ScreenProbe& strip = *probe;
  // No marker of an earlier run on the screen.
  run_or_throw(terminal, R"(printf '\033[H\033[2J')");
  const auto cleared = Steady::now() + std::chrono::seconds(30);
  while (marker_shown(strip.grab()))
    if (Steady::now() > cleared) throw std::runtime_error("the screen was never cleared");
    else pause_ms(5);
  settled(strip);

  const pid_t pid = terminal.pid();
  const double cpu_before = process_cpu_seconds(pid);
  const uint64_t compositor_before = thread_totals(desk.compositor_pid()).cpu_ns;
  const int64_t started = wall_ns();
  run_or_throw(terminal, then_answer(terminal,
                                     "s=$(date +%s%N); cat " + payload.file.string() + "; e=$(date +%s%N); " + kMarker,
                                     "cat", "$s $e"));
  Throughput result;
  const auto limit = Steady::now() + std::chrono::duration<double>(max_seconds);
  // After Ctrl+C only what is already in flight is left to show.
  const auto give_up = limit + std::chrono::minutes(2);
  while (!marker_shown(strip.grab())) {
    if (!result.stopped && Steady::now() > limit) {
      terminal.focus();
      desk.type_key(XK_c, true);
      result.stopped = true;
    }
    if (Steady::now() > give_up) throw std::runtime_error("the screen after cat never showed");
    pause_ms(5);
  }
  const int64_t shown = wall_ns();
  const auto times = terminal.driver().answer("cat", 60);
  int64_t cat_start = 0, cat_end = 0;
  if (!times || !(std::istringstream(*times) >> cat_start >> cat_end)) throw std::runtime_error("cat's times never came");

  // Busy until a quarter second passes at about the idle rate.
  int64_t quiet = wall_ns();
  for (const auto stop = Steady::now() + std::chrono::minutes(2); Steady::now() < stop;) {
    quiet = wall_ns();
    const auto window = idle_cost(pid, 0.25);
    if (window.cpu_percent < idle_percent + 5) break;
  }
  result.cpu_seconds = process_cpu_seconds(pid) - cpu_before;
  result.compositor_cpu_seconds = double(thread_totals(desk.compositor_pid()).cpu_ns - compositor_before) / 1e9;
  result.mb_per_second = double(payload.bytes) / (double(shown - started) / 1e9) / 1e6;
  result.shown_after_cat = double(shown - cat_end) / 1e9;
  result.busy_after_cat = std::max(0.0, double(quiet - cat_end) / 1e9);
  result.final_cursor = cursor_position(terminal);
  return result;
}

double compositor_reading_cost(const Desk& desk, const Terminal& terminal, double seconds) {
  const Rect area = terminal.area();
  auto probe = desk.probe({area.x + area.width / 2 - kStripWidth / 2, area.y, kStripWidth,
                           std::min(kStripHeight, area.height)});
  const pid_t compositor = desk.compositor_pid();
  const uint64_t before = thread_totals(compositor).cpu_ns;
  const auto start = Steady::now();
  while (seconds_between(start, Steady::now()) < seconds) {
    probe->grab();
    pause_ms(5);
  }
  return double(thread_totals(compositor).cpu_ns - before) / 1e9 / seconds_between(start, Steady::now()) * 100;
}

CallTimes page_calls_during(const Dovrin& dovrin, const std::string& line) {
  std::atomic<bool> stop{false};
  CallTimes times;
  std::thread caller([&] {
    while (!stop) {
      const auto asked = Steady::now();
      const bool answered = dovrin.idle_call().status == 200;
      times.longest_ms = std::max(times.longest_ms, seconds_between(asked, Steady::now()) * 1000);
      times.unanswered += answered ? 0 : 1;
      pause_ms(20);
    }
  });
  const bool ran = dovrin.driver().run(then_answer(dovrin, line, "calls"));
  const bool done = ran && dovrin.driver().answer("calls", 300).has_value();
  pause_ms(500);
  stop = true;
  caller.join();
  if (!done) throw std::runtime_error("the command never ended: " + line);
  return times;
}

}  // namespace desktop_bench
