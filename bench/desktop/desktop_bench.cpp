// What the terminal costs a user of the desktop app, beside real terminals:
// the release dovrin in desktop mode under Xvfb with openbox and one
// project's terminal view, then xterm, kitty and alacritty the same way on
// the same display, all open at once, each at 120x40 cells. With --wayland,
// the same on a headless sway (every window floating, scale 1) beside foot.
//   make bench-desktop [BENCH_ARGS="--ascii-mib 10 --mib 5 --runs 1 --keys 50"]
// - key-to-screen latency, with the steady cursor the shell asks for: XTest
//   types into `cat >/dev/null` and at a bash prompt, XShmGetImage polls
//   the cells around the cursor until they change. On Wayland one client
//   of the benchmark's types each key through a virtual keyboard (timed from
//   the compositor's answer: it has the key) and reads the cells through
//   sway's screen copy on the same connection, each read the output's next
//   frame (at 240 Hz while keys are timed, 60 Hz otherwise) with the time
//   sway showed it: a key is timed to the first frame that showed its echo,
//   so the read's own time (the "screen read" row) is not in it;
// - idle cost of a visible terminal with nothing changing: CPU and
//   wake-ups of the terminal process over a span;
// - end-to-end throughput: `cat FILE` inside the terminal, timed until the
//   screen printed after it shows; the terminal's CPU time and the
//   compositor's (sway, or the X server) over the same span, and how long it
//   goes on after cat has exited; beside them what the benchmark's own
//   reads of the screen cost the compositor with nothing changing;
// - resident size of the process with one terminal (and, for dovrin, none),
//   and the part of it that is the process's own (anonymous and shared
//   memory, no file pages of code and fonts);
// - dovrin only: how long the page's calls wait while the terminal shows a
//   4096 x 4096 kitty image or refuses zlib bombs, and the memory a refused
//   1 GB image leaves.
// Every terminal runs on its defaults (a blinking cursor where that is the
// default) on the same cores (--cores, the rest of the benchmark elsewhere).
// The payloads run in order and then in reverse, so each is also measured
// after the others; each run of a payload goes to every terminal in turn,
// the order turned round from one run to the next; each figure is the
// median of --runs runs with the range beside it, and the cursor position
// each terminal reports once a payload is shown is compared between them.
// A peer that is not installed is shown as "missing"; one that fails shows why.

#include <X11/keysym.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop/measures.h"
#include "bench/desktop/payloads.h"
#include "bench/desktop/process_stats.h"
#include "bench/desktop/terminals.h"
#include "bench/support/bench_table.h"
#include "bench/support/kitty_payloads.h"
#include "desktop_session.h"

namespace {

using namespace desktop_bench;

struct Options {
  bool wayland = false;
  std::vector<std::string> terminals;  // none given: dovrin and the desktop's peers
  std::vector<std::string> payloads;  // names' first words, lower case; none: all
  double ascii_mib = 100, other_mib = 50;
  int runs = 3, series = 3, keys = 200;
  double idle_seconds = 10;
  double max_seconds = 150;  // a cat that takes longer is stopped, its rate shown as an upper bound
  std::string cores = "0-3";  // where every terminal runs
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

Options parse(int argc, char** argv) {
  Options o;
  auto number = [&](int& i) {
    if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
    char* end = nullptr;
    const double v = std::strtod(argv[++i], &end);
    if (end == argv[i] || *end != '\0' || !(v > 0)) throw std::runtime_error(std::string(argv[i - 1]) + ": not a positive number");
    return v;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wayland") o.wayland = true;
    else if (a == "--terminals" && i + 1 < argc) o.terminals = split(argv[++i]);
    else if (a == "--payloads" && i + 1 < argc) o.payloads = split(argv[++i]);
    else if (a == "--ascii-mib") o.ascii_mib = number(i);
    else if (a == "--mib") o.other_mib = number(i);
    else if (a == "--runs") o.runs = int(number(i));
    else if (a == "--series") o.series = int(number(i));
    else if (a == "--keys") o.keys = int(number(i));
    else if (a == "--idle-seconds") o.idle_seconds = number(i);
    else if (a == "--max-seconds") o.max_seconds = number(i);
    else if (a == "--cores" && i + 1 < argc) o.cores = argv[++i];
    else
      throw std::runtime_error("unknown argument " + a +
                               " (--wayland --terminals dovrin,xterm,kitty,alacritty|dovrin,foot --payloads ascii,sgr,cjk,cursor --ascii-mib N --mib N --runs N "
                               "--series N --keys N --idle-seconds S --max-seconds S --cores 0-3)");
  }
  if (o.runs < 1 || o.series < 1 || o.keys < 2) throw std::runtime_error("--runs, --series need 1, --keys 2 at least");
  if (o.terminals.empty())
    o.terminals = o.wayland ? std::vector<std::string>{"dovrin", "foot"}
                            : std::vector<std::string>{"dovrin", "xterm", "kitty", "alacritty"};
  return o;
}

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// "0-3,8": the CPUs it names; throws on anything else.
cpu_set_t parse_cores(const std::string& text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const auto& part : split(text)) {
    int first = -1, last = -1;
    char dash = 0;
    std::istringstream in(part);
    if (!(in >> first) || first < 0) throw std::runtime_error("--cores: bad list " + text);
    last = first;
    if (in >> dash && (dash != '-' || !(in >> last) || last < first)) throw std::runtime_error("--cores: bad list " + text);
    for (int c = first; c <= last && c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
  }
  if (CPU_COUNT(&set) == 0) throw std::runtime_error("--cores: no CPU in " + text);
  return set;
}

// While it lives, what this thread starts runs on `cores` (children inherit
// the mask of the thread that forks them).
class Pinned {
 public:
  explicit Pinned(const cpu_set_t& cores) {
    sched_getaffinity(0, sizeof before_, &before_);
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) throw std::runtime_error("cannot pin to the terminal cores");
  }
  ~Pinned() { sched_setaffinity(0, sizeof before_, &before_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t before_;
};

// The benchmark, the X server and the window manager keep off the
// terminals' cores when there are others.
void keep_off(const cpu_set_t& cores) {
  cpu_set_t rest;
  if (sched_getaffinity(0, sizeof rest, &rest) != 0) return;
  cpu_set_t others;
  CPU_XOR(&others, &rest, &cores);
  CPU_AND(&others, &others, &rest);
  if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
}

// One column of the table: each row's text for one terminal.
using Column = std::map<std::string, std::string>;

// Each payload runs twice: in the given order and in reverse, after what
// came before it in that pass.
struct Step {
  const Payload* payload;
  std::string after;  // the payloads shown before it in its pass, or "first"
};
std::vector<std::vector<Step>> passes(const std::vector<Payload>& payloads) {
  std::vector<std::vector<Step>> out;
  for (bool reverse : {false, true}) {
    std::vector<const Payload*> order;
    for (const auto& p : payloads) order.push_back(&p);
    if (reverse) std::reverse(order.begin(), order.end());
    std::vector<Step> pass;
    std::string before;
    for (const Payload* p : order) {
      pass.push_back({p, before.empty() ? "first" : "after " + before});
      before += (before.empty() ? "" : ", ") + p->name;
    }
    out.push_back(std::move(pass));
  }
  // One payload: a second pass would only repeat the first.
  if (payloads.size() < 2) out.resize(std::min<size_t>(out.size(), 1));
  return out;
}

const std::string kScreenReadRow = "screen read of the cells, ms";
const std::string kTimedRow = "key-to-screen timed to";
const std::string kReadCostRow = "compositor while the screen is read, nothing changing: % of a core";
const std::string kIdleCompositorRow = "idle, visible terminal: compositor's % of a core";

// dovrin's own rows: the page's calls while the terminal shows a large
// kitty image, and the memory a transmission refused for its size leaves.
const std::string kImageCallRow = "page call during cat of a 4096 x 4096 kitty image / of nothing: longest answer, ms";
const std::string kBombCallRow = "page call during cat of three 1.4 GB kitty zlib bombs: longest answer, ms";
// dovrin's first launch on a machine, before the GL driver's shader cache
// holds the view's shaders; the other rows are of a later launch.
const std::string kFirstLaunchRow = "RSS, no terminal view / one terminal, first launch (empty shader cache), MiB";
const std::string kRefusedRow = "RSS before / after a refused 1 GB kitty transmission, MiB; longest page call, ms";

// The three rows of a payload in one pass.
std::string rate_row(const Step& s) {
  const double mib = double(s.payload->bytes) / (1 << 20);
  return s.payload->name + " " + fixed(mib, mib < 10 ? 1 : 0) + " MiB, " + s.after + ": MB/s, CPU s per MB";
}
std::string compositor_row(const Step& s) {
  return s.payload->name + ", " + s.after + ": compositor CPU s per MB; terminal + compositor";
}
std::string after_row(const Step& s) { return s.payload->name + ", " + s.after + ": shown / busy after cat, s"; }
std::string cursor_row(const Step& s) { return s.payload->name + ", " + s.after + ": final cursor row;column"; }

// "median (lowest-highest)"; of an even count, the mean of the middle two
// (the nearest rank would give the higher of two runs).
std::string median_range(std::vector<double> values, int decimals) {
  if (values.empty()) return fixed(0, decimals);
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  std::string text = fixed(median, decimals);
  if (n > 1) text += " (" + fixed(values.front(), decimals) + "-" + fixed(values.back(), decimals) + ")";
  return text;
}

// The rows in the order printed; payload rows are added per payload and pass.
std::vector<std::string> row_names(const std::vector<Payload>& payloads) {
  std::vector<std::string> rows = {"grid (rows x columns)",
                                   kScreenReadRow,
                                   kTimedRow,
                                   "key-to-screen p50, ms (each series)",
                                   "key-to-screen p99, ms",
                                   "key-to-screen min, ms",
                                   "key-to-screen at a bash prompt p50, ms (each series)",
                                   "key-to-screen at a bash prompt p99, ms",
                                   "key-to-screen at a bash prompt min, ms",
                                   "key-to-screen at a bash prompt, a key every 30 ms p50, ms (each series)",
                                   "key-to-screen at a bash prompt, a key every 30 ms p99, ms",
                                   "key-to-screen at a bash prompt, a key every 30 ms min, ms",
                                   "key-to-screen at a bash prompt, a key every 100 ms p50, ms (each series)",
                                   "key-to-screen at a bash prompt, a key every 100 ms p99, ms",
                                   "key-to-screen at a bash prompt, a key every 100 ms min, ms",
                                   "key-to-screen at a bash prompt, a key every 250 ms p50, ms (each series)",
                                   "key-to-screen at a bash prompt, a key every 250 ms p99, ms",
                                   "key-to-screen at a bash prompt, a key every 250 ms min, ms",
                                   "idle, visible terminal: % of a core",
                                   "idle, visible terminal: wake-ups/s",
                                   kIdleCompositorRow,
                                   kReadCostRow,
                                   "idle, no terminal view: % / wake-ups/s",
                                   "RSS, one terminal, MiB",
                                   "RSS, no terminal view, MiB",
                                   kFirstLaunchRow,
                                   "anonymous + shared, one terminal, MiB",
                                   "anonymous + shared, no terminal view, MiB"};
  for (const auto& pass : passes(payloads))
    for (const auto& step : pass) {
      rows.push_back(rate_row(step));
      rows.push_back(compositor_row(step));
      rows.push_back(after_row(step));
      rows.push_back(cursor_row(step));
    }
  rows.push_back(kImageCallRow);
  rows.push_back(kBombCallRow);
  rows.push_back(kRefusedRow);
  return rows;
}

void measure_kitty(Dovrin& dovrin, const std::filesystem::path& folder, Column& column) {
  const auto image = folder / "kitty-image.bin", bombs = folder / "kitty-bombs.bin";
  const auto refused = folder / "kitty-refused.bin";
  {
    std::ofstream out(image, std::ios::binary);
    bench::write_kitty_image(out, "q=2,C=1");
  }
  {
    std::ofstream out(bombs, std::ios::binary);
    const std::string bomb = bench::base64(bench::zlib_zeros(1400));
    for (int i = 0; i < 3; ++i) out << "\x1b_Ga=t,f=32,s=1,v=1,o=z,i=2,q=2;" << bomb << "\x1b\\";
  }
  {
    std::ofstream out(refused, std::ios::binary);
    bench::write_kitty_refused(out, 1'000'000'000);
  }
  const auto calls = [](const CallTimes& t) {
    return fixed(t.longest_ms, 0) + (t.unanswered ? " (" + std::to_string(t.unanswered) + " unanswered)" : "");
  };
  const CallTimes idle = page_calls_during(dovrin, "sleep 2");
  const CallTimes shown =
      page_calls_during(dovrin, "cat " + image.string() + "; printf '\\033[H\\033[2J\\033_Ga=d\\033\\\\'");
  column[kImageCallRow] = calls(shown) + " / " + calls(idle);
  column[kBombCallRow] = calls(page_calls_during(dovrin, "cat " + bombs.string()));
  const double before = resident_mib(dovrin.pid());
  const CallTimes refusing = page_calls_during(dovrin, "cat " + refused.string() + "; sleep 1");
  column[kRefusedRow] = fixed(before, 0) + " / " + fixed(resident_mib(dovrin.pid()), 0) + ", page call " +
                        calls(refusing);
}

void note(const std::string& terminal, const std::string& text) { std::cerr << "[" << terminal << "] " << text << std::endl; }

// Runs `step`, or writes its failure into the rows it would have filled;
// false when it failed.
bool attempt(const std::string& terminal, Column& column, const std::vector<std::string>& rows,
             const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    note(terminal, std::string("failed: ") + e.what());
    for (const auto& row : rows)
      if (!column.count(row)) column[row] = "failed";
    return false;
  }
}

// What the terminal costs at rest and per key; its idle rate, over which it
// counts as busy after a payload.
double measure_at_rest(const std::string& name, Terminal& terminal, const Desk& desk, const Options& o,
                       Column& column) {
  const pid_t pid = terminal.pid();
  note(name, "process " + std::to_string(pid));
  if (auto cells = terminal.grid())
    column["grid (rows x columns)"] = std::to_string(cells->first) + " x " + std::to_string(cells->second);
  else
    column["grid (rows x columns)"] = "no answer";
  terminal.focus();

  double idle_percent = 0;
  attempt(name, column,
          {"idle, visible terminal: % of a core", "idle, visible terminal: wake-ups/s", kIdleCompositorRow}, [&] {
    note(name, "idle for " + fixed(o.idle_seconds, 0) + " s");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [idle, compositor] = idle_cost_with(pid, desk.compositor_pid(), o.idle_seconds);
    idle_percent = idle.cpu_percent;
    column["idle, visible terminal: % of a core"] = fixed(idle.cpu_percent, 2);
    column["idle, visible terminal: wake-ups/s"] = fixed(idle.wakeups_per_second, 1);
    column[kIdleCompositorRow] = fixed(compositor.cpu_percent, 3);
  });
  attempt(name, column, {kReadCostRow}, [&] {
    column[kReadCostRow] = fixed(compositor_reading_cost(desk, terminal, 3), 2);
  });
  column["RSS, one terminal, MiB"] = fixed(resident_mib(pid), 0);
  column["anonymous + shared, one terminal, MiB"] = fixed(private_mib(pid), 0);

  // The rows "key-to-screen<where> p50, ms (each series)", "... p99, ms" and "... min, ms".
  const auto typed = [&](Typing typing, const std::string& where, int every_ms = 0) {
    const std::string p50 = "key-to-screen" + where + " p50, ms (each series)", p99 = "key-to-screen" + where + " p99, ms",
                      low = "key-to-screen" + where + " min, ms";
    std::vector<std::string> rows = {p50, p99, low};
    if (typing == Typing::into_cat) rows.insert(rows.end(), {kScreenReadRow, kTimedRow});
    attempt(name, column, rows, [&] {
      note(name, "typing " + std::to_string(o.series) + " x " + std::to_string(o.keys) + " keys" + where);
      const auto latency = key_latency(desk, terminal, o.series, o.keys, typing, every_ms);
      std::string series;
      for (double p : latency.series_p50) {
        if (!series.empty()) series += '/';
        series += fixed(p, 1);
      }
      column[p50] = fixed(percentile(latency.ms, 0.5), 2) + " (" + series + ")";
      column[p99] = fixed(percentile(latency.ms, 0.99), 2);
      if (typing == Typing::into_cat) {
        column[kScreenReadRow] = fixed(latency.read_ms, 2);
        column[kTimedRow] = latency.frame_timed ? "the compositor's frame" : "the read's answer";
      }
      column[low] = fixed(percentile(latency.ms, 0), 2) + (latency.lost ? ", " + std::to_string(latency.lost) + " lost" : "");
    });
  };
  typed(Typing::into_cat, "");
  typed(Typing::at_prompt, " at a bash prompt");
  for (int every_ms : {30, 100, 250})
    typed(Typing::at_prompt, " at a bash prompt, a key every " + std::to_string(every_ms) + " ms", every_ms);
  return idle_percent;
}

// A terminal started and measured at rest, kept open for the payloads.
struct Live {
  std::string name;
  Column* column;
  std::unique_ptr<Terminal> terminal;
  double idle_percent = 0;
};

// Each run of a payload goes to every terminal in turn before the next run
// begins, the first one in one run going last in the next: the machine's
// state drifts over minutes (this VM's pty path swings between a fast and a
// slow state), and measured one terminal after another each would meet a
// different one.
void measure_payloads(std::vector<Live>& live, const Desk& desk, const Options& o,
                      const std::vector<Payload>& payloads) {
  struct Runs {
    std::vector<double> rates, cpu_per_mb, compositor_per_mb, together_per_mb, shown, busy;
    std::vector<std::string> cursors;
    bool stopped = false, failed = false;
  };
  for (const auto& pass : passes(payloads))
    for (const auto& step : pass) {
      const Payload& payload = *step.payload;
      const std::string rate = rate_row(step), compositor = compositor_row(step), after = after_row(step),
                        cursor_at = cursor_row(step);
      std::vector<Runs> runs(live.size());
      for (int run = 0; run < o.runs; ++run)
        for (size_t k = 0; k < live.size(); ++k) {
          const size_t i = run % 2 == 0 ? k : live.size() - 1 - k;
          Live& l = live[i];
          Runs& r = runs[i];
          // Stopped at the limit: another run would only be stopped again.
          if (r.stopped || r.failed) continue;
          r.failed = !attempt(l.name, *l.column, {rate, compositor, after, cursor_at}, [&] {
            note(l.name, "cat " + payload.file.filename().string() + " (" + step.after + "), run " + std::to_string(run + 1));
            l.terminal->focus();
            const auto t = throughput(desk, *l.terminal, payload, l.idle_percent, o.max_seconds);
            r.rates.push_back(t.mb_per_second);
            const double mb = double(payload.bytes) / 1e6;
            r.cpu_per_mb.push_back(t.cpu_seconds / mb);
            r.compositor_per_mb.push_back(t.compositor_cpu_seconds / mb);
            r.together_per_mb.push_back((t.cpu_seconds + t.compositor_cpu_seconds) / mb);
            r.shown.push_back(t.shown_after_cat);
            r.busy.push_back(t.busy_after_cat);
            r.cursors.push_back(t.final_cursor.empty() ? "no answer" : t.final_cursor);
            if (t.stopped)
              (*l.column)[rate] = "< " + fixed(t.mb_per_second, 1) + " (stopped at " + fixed(o.max_seconds, 0) + " s)";
            r.stopped = t.stopped;
          });
        }
      for (size_t i = 0; i < live.size(); ++i) {
        Column& column = *live[i].column;
        Runs& r = runs[i];
        if (r.failed) continue;
        if (!column.count(rate)) column[rate] = median_range(r.rates, 1) + ", " + median_range(r.cpu_per_mb, 3) + " s";
        column[compositor] = median_range(r.compositor_per_mb, 3) + " s; " + median_range(r.together_per_mb, 3) + " s";
        column[after] = fixed(percentile(r.shown, 0.5), 2) + " / " + fixed(percentile(r.busy, 0.5), 2);
        // Every run of one terminal ends on the same screen.
        std::sort(r.cursors.begin(), r.cursors.end());
        r.cursors.erase(std::unique(r.cursors.begin(), r.cursors.end()), r.cursors.end());
        std::string text;
        for (const auto& c : r.cursors) text += (text.empty() ? "" : " / ") + c;
        column[cursor_at] = text;
      }
    }
}

// A final cursor that differs from most terminals' is marked: that terminal
// laid the payload out differently.
void mark_odd_cursors(const std::vector<std::string>& rows, std::vector<Column>& columns) {
  for (const auto& row : rows) {
    if (row.find(": final cursor") == std::string::npos) continue;
    std::map<std::string, int> votes;
    for (const auto& c : columns)
      if (auto it = c.find(row); it != c.end() && it->second.find(';') != std::string::npos) ++votes[it->second];
    if (votes.empty()) continue;
    const auto most = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most->second < 2) continue;
    for (auto& c : columns)
      if (auto it = c.find(row); it != c.end() && it->second.find(';') != std::string::npos && it->second != most->first)
        it->second += " (differs)";
  }
}

void print_table(const std::vector<std::string>& names, const std::vector<Column>& columns,
                 const std::vector<std::string>& rows) {
  size_t first = 0;
  for (const auto& r : rows) first = std::max(first, r.size());
  std::vector<size_t> widths;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t w = names[i].size();
    for (const auto& r : rows)
      if (auto it = columns[i].find(r); it != columns[i].end()) w = std::max(w, it->second.size());
    widths.push_back(w);
  }
  auto line = [&](const std::string& head, const std::function<std::string(size_t)>& cell) {
    std::printf("%-*s", int(first), head.c_str());
    for (size_t i = 0; i < names.size(); ++i) std::printf(" | %-*s", int(widths[i]), cell(i).c_str());
    std::printf("\n");
  };
  std::printf("\n");
  line("measure", [&](size_t i) { return names[i]; });
  for (const auto& r : rows)
    line(r, [&](size_t i) {
      auto it = columns[i].find(r);
      return it == columns[i].end() ? std::string("-") : it->second;
    });
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "desktop_bench: " << e.what() << "\n";
    return 2;
  }
  try {
    bench::ScratchDir work;
    std::cerr << "making payloads in " << work.path() << std::endl;
    auto payloads = make_payloads(work.path(), o.ascii_mib, o.other_mib);
    if (!o.payloads.empty()) {
      std::erase_if(payloads, [&](const Payload& p) {
        std::string key = p.name.substr(0, p.name.find_first_of(" /"));
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        return std::find(o.payloads.begin(), o.payloads.end(), key) == o.payloads.end();
      });
    }
    const auto rows = row_names(payloads);

    const cpu_set_t cores = parse_cores(o.cores);
    keep_off(cores);
    const auto desk = o.wayland ? wayland_desk(1800, 1100) : x11_desk(1800, 1100);

    std::vector<Column> columns(o.terminals.size());
    // Every terminal is started first and stays open until the end: the
    // payloads go to each in turn.
    std::vector<Live> live;
    for (size_t i = 0; i < o.terminals.size(); ++i) {
      const auto& name = o.terminals[i];
      Column& column = columns[i];
      const auto folder = work.path() / name;
      if (name != "dovrin" && !peer_installed(name)) {
        note(name, "missing (scripts/setup installs it)");
        for (const auto& r : rows) column[r] = "missing";
        continue;
      }
      attempt(name, column, rows, [&] {
        note(name, "starting");
        std::optional<Pinned> pinned(cores);
        Live started{name, &column, nullptr};
        if (name == "dovrin") {
          const auto shader_cache = folder / "shader-cache";
          {
            // The first launch on a machine: the GL driver compiles every
            // shader the view needs. The launch measured below finds them.
            Dovrin first(*desk, folder / "first-launch", shader_cache);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const double bare = resident_mib(first.pid());
            first.open_terminal_view();
            std::this_thread::sleep_for(std::chrono::seconds(2) + std::chrono::duration<double>(o.idle_seconds));
            column[kFirstLaunchRow] = fixed(bare, 0) + " / " + fixed(resident_mib(first.pid()), 0);
          }
          auto dovrin = std::make_unique<Dovrin>(*desk, folder, shader_cache);
          pinned.reset();
          // The app alone first: the page loaded, no terminal view.
          std::this_thread::sleep_for(std::chrono::seconds(3));
          const auto bare = idle_cost(dovrin->pid(), o.idle_seconds);
          column["idle, no terminal view: % / wake-ups/s"] =
              fixed(bare.cpu_percent, 2) + " / " + fixed(bare.wakeups_per_second, 1);
          column["RSS, no terminal view, MiB"] = fixed(resident_mib(dovrin->pid()), 0);
          column["anonymous + shared, no terminal view, MiB"] = fixed(private_mib(dovrin->pid()), 0);
          dovrin->open_terminal_view();
          started.terminal = std::move(dovrin);
        } else {
          started.terminal = start_peer(*desk, name, folder);
        }
        live.push_back(std::move(started));
      });
    }
    // A terminal that fails here is closed: what it failed on is in its rows.
    for (auto it = live.begin(); it != live.end();) {
      Live& l = *it;
      const bool measured = attempt(l.name, *l.column, rows, [&] {
        l.idle_percent = measure_at_rest(l.name, *l.terminal, *desk, o, *l.column);
      });
      it = measured ? std::next(it) : live.erase(it);
    }
    measure_payloads(live, *desk, o, payloads);
    for (Live& l : live)
      if (auto* dovrin = dynamic_cast<Dovrin*>(l.terminal.get()))
        attempt(l.name, *l.column, {kImageCallRow, kBombCallRow, kRefusedRow}, [&] {
          note(l.name, "kitty images");
          dovrin->focus();
          measure_kitty(*dovrin, work.path() / l.name, *l.column);
        });
    mark_odd_cursors(rows, columns);
    std::printf("\nevery terminal on CPUs %s, on %s\n", o.cores.c_str(),
                o.wayland ? "a headless sway (Wayland, scale 1)" : "Xvfb with openbox (X11)");
    print_table(o.terminals, columns, rows);
  } catch (const std::exception& e) {
    std::cerr << "desktop_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
