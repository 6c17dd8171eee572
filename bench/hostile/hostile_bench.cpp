// Hostile program output through the engine's I/O side as the app runs it:
// `cat` of each case's bytes in a real pty, read by the read thread and
// applied by the stream handler (kitty images and tmux control mode
// included) to the terminal. Each case runs in a child of its own, so its
// time and peak resident size are its own; `cat` of the same bytes to
// /dev/null is the reference beside it, in the same run. Beside each case,
// the longest another thread waited for the terminal mutex while it ran.
//   make bench-hostile   (HALVANE_BENCH_HOSTILE_MB=... scales the 100 MB and 1 GB floods)
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_table.h"
#include "bench/support/kitty_payloads.h"
#include "bench/support/termio_options.h"
#include "config/config.h"
#include "platform/global.h"
#include "platform/heap.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "termio/thread.h"

namespace {

using namespace halvane;
namespace fs = std::filesystem;

constexpr const char* kDone = "hostile-bench-done";

uint64_t flood_mb() {
  if (const char* v = std::getenv("HALVANE_BENCH_HOSTILE_MB")) return std::strtoull(v, nullptr, 10);
  return 100;
}

// Writes `total` bytes made of `piece` repeated.
void repeat(std::ofstream& out, const std::string& piece, uint64_t total) {
  std::string block;
  while (block.size() < (1u << 20)) block += piece;
  for (uint64_t written = 0; written < total; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), total - written)));
  }
}

// tmux's layout checksum, as the viewer checks it.
std::string layout(const std::string& body) {
  uint16_t csum = 0;
  for (const char c : body) {
    csum = static_cast<uint16_t>((csum >> 1) + ((csum & 1) << 15));
    csum = static_cast<uint16_t>(csum + static_cast<uint8_t>(c));
  }
  char head[8];
  std::snprintf(head, sizeof head, "%04x", csum);
  return std::string(head) + "," + body;
}

struct Case {
  std::string name;
  std::string file;
};

std::vector<Case> make_cases(const fs::path& dir) {
  const uint64_t mb = flood_mb();
  std::vector<Case> cases;
  const auto add = [&](const std::string& name, const std::function<void(std::ofstream&)>& write) {
    const std::string file = (dir / (std::to_string(cases.size()) + ".bin")).string();
    std::ofstream out(file, std::ios::binary);
    write(out);
    cases.push_back({name, file});
  };
  const std::string mb_text = std::to_string(mb) + " MB";
  add("plain text, " + mb_text + " (printed)", [&](std::ofstream& o) {
    repeat(o, std::string(79, 'a') + "\n", mb * 1000000);
  });
  for (const int k : {128, 512}) {
    add("e + " + std::to_string(k) + "k U+0301", [&](std::ofstream& o) {
      o << 'e';
      repeat(o, "\xcc\x81", uint64_t{2} * k * 1024);
      o << "\r\n";
    });
  }
  add("x + 10,000 x CSI 65535 b (80 KB)", [&](std::ofstream& o) {
    o << 'x';
    repeat(o, "\x1b[65535b", 80000);
    o << "\r\n";
  });
  add("unterminated OSC 0 of " + mb_text, [&](std::ofstream& o) {
    o << "\x1b]0;";
    repeat(o, "a", mb * 1000000);
  });
  add("unterminated OSC 52 of " + mb_text, [&](std::ofstream& o) {
    o << "\x1b]52;c;";
    repeat(o, "QUFB", mb * 1000000);
  });
  add("tmux control mode, " + mb_text + " of pane output", [&](std::ofstream& o) {
    // The answers tmux would give the viewer's first commands, then output
    // of the one pane of the one window.
    o << "\x1bP1000p%begin 1 1 0\n%end 1 1 0\n%session-changed $1 main\n";
    o << "%begin 2 2 1\n3.3a\n%end 2 2 1\n";
    o << "%begin 3 3 1\n$1 @1 80 24 " << layout("80x24,0,0,1") << "\n%end 3 3 1\n";
    for (int i = 4; i < 8; ++i) o << "%begin " << i << " " << i << " 1\n%end " << i << " " << i << " 1\n";
    o << "%begin 8 8 1\n%end 8 8 1\n";
    repeat(o, "%output %1 the quick brown fox jumps over the lazy dog 0123456789\\015\\012\n", mb * 1000000);
    o << "%exit\n\x1b\\";
  });
  add("kitty image of " + std::to_string(mb * 10) + " MB Base64 in one APC", [&](std::ofstream& o) {
    o << "\x1b_Ga=t,f=100,i=1,q=2;";
    repeat(o, "QUFB", mb * 10000000);
    o << "\x1b\\";
  });
  add("kitty zlib bomb (1.4 GB of zeros) for a 1x1 image", [&](std::ofstream& o) {
    o << "\x1b_Ga=t,f=32,s=1,v=1,o=z,i=2,q=2;" << bench::base64(bench::zlib_zeros(1400)) << "\x1b\\";
  });
  add("kitty 4096 x 4096 RGBA image, zlib (64 MiB inflated), placed", [&](std::ofstream& o) {
    bench::write_kitty_image(o, "q=2");
  });
  add("kitty " + std::to_string(mb * 10) + " MB Base64 in 4 KiB chunks, refused at the budget",
      [&](std::ofstream& o) { bench::write_kitty_refused(o, mb * 10000000); });
  const std::string sparse = (dir / "tty-graphics-protocol-sparse").string();
  {
    std::ofstream(sparse).close();
    fs::resize_file(sparse, uint64_t{1} << 30);
  }
  add("kitty t=t of a 1 GiB sparse file", [&](std::ofstream& o) {
    o << "\x1b_Ga=t,t=t,f=32,s=16384,v=16384,i=3,q=2;"
      << bench::base64(std::vector<uint8_t>(sparse.begin(), sparse.end()))
      << "\x1b\\";
  });
  return cases;
}

// Output that leaves every kind of memory behind: styled text, hyperlinks,
// wide and combining characters, and small kitty images.
void write_rich(const std::string& file, uint64_t total) {
  std::ofstream o(file, std::ios::binary);
  const std::vector<uint8_t> pixels(64 * 64 * 4, 0x5A);
  const std::string image = "\x1b_Ga=T,f=32,s=64,v=64,q=2;" + bench::base64(pixels) + "\x1b\\";
  uint64_t written = 0;
  for (uint64_t i = 0; written < total; ++i) {
    std::string line = "\x1b[38;2;" + std::to_string(i % 251) + ";" + std::to_string(i % 241) + ";9m" +
                       "\x1b]8;id=" + std::to_string(i) + ";http://example.com/" + std::to_string(i) +
                       "\x1b\\link\x1b]8;;\x1b\\ \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 plain words\r\n";
    if (i % 200 == 0) line += image;
    o << line;
    written += line.size();
  }
}

// --- One case, in the child ------------------------------------------------

struct Surface : termio::SurfaceLink {};

// The I/O side of one terminal of 80 x 24 cells with the default
// configuration, its child running `argv`.
struct Io {
  explicit Io(std::vector<std::string> argv) {
    if (auto created = termio::Termio::create(dovrin_bench::termio_options(config, mutex, surface, std::move(argv)))) {
      termio = std::move(*created);
    }
  }
  config::Config config = config::clone(config::default_config());
  std::mutex mutex;
  Surface surface;
  std::unique_ptr<termio::Termio> termio;
};

// The same bytes straight into the stream handler, read by read as the
// read thread applies them, with no pty: what the engine itself costs.
int parse_case(const std::string& file) {
  Io io({"/bin/true"});
  if (!io.termio) return 1;
  std::ifstream in(file, std::ios::binary);
  char buf[1024];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    io.termio->apply_pty_output(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buf), in.gcount()));
  }
  return 0;
}

double rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The bytes through a pty: `cat` in the terminal, then a title that says it
// ended. The check for that title takes the terminal mutex every few
// milliseconds, as the main loop does to draw or answer a call: the longest
// it waited, and the resident size once the output was applied, go to `report`.
int run_case(const std::string& file, const std::string& report = "") {
  Io io({"/bin/sh", "-c", "cat '" + file + "'; printf '\\033]2;" + kDone + "\\007'; sleep 1000"});
  if (!io.termio) return 1;
  auto thread = termio::Thread::create();
  if (!thread || !(*thread)->spawn(*io.termio)) return 1;
  double longest_wait_ms = 0;
  const auto done = [&] {
    const auto asked = std::chrono::steady_clock::now();
    std::lock_guard lock(io.mutex);
    const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - asked;
    longest_wait_ms = std::max(longest_wait_ms, waited.count());
    const auto& title = io.termio->terminal.title;
    return std::string(title.data(), strnlen(title.data(), title.size())) == kDone;
  };
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!report.empty()) std::ofstream(report) << longest_wait_ms << " " << rss_mib() << "\n";
  (*thread)->request_stop();
  (*thread)->join();
  return 0;
}

// Terminals flooded and torn down one after another, as a project's
// terminal is shown, flooded and reset: the resident size each leaves
// behind, before and after the heap give-back that a surface's end makes.
int reset_cycles(const std::string& file, const std::string& report) {
  const double before = rss_mib();
  double kept = 0, given_back = 0;
  for (int cycle = 0; cycle < 6; ++cycle) {
    if (run_case(file) != 0) return 1;
    kept = rss_mib();
    heap::give_back_freed();
    given_back = rss_mib();
  }
  std::ofstream(report) << before << " " << kept << " " << given_back << "\n";
  return 0;
}

// A run's time and its own peak resident size, the latter from GNU time: a
// child's rusage would report this process's peak, which its spawn started from.
struct Run {
  double ms = 0;
  double peak_mib = 0;
};

Run timed(const fs::path& dir, std::vector<std::string> argv) {
  const std::string report = (dir / "time.txt").string();
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  const bench::ChildRun run = bench::run_child(argv);
  std::ifstream in(report);
  double kib = 0;
  in >> kib;
  return {run.ms, kib / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  if (Status s = global::state.init(std::span<const char* const>(argv, static_cast<size_t>(argc))); !s) {
    std::fprintf(stderr, "engine start-up failed\n");
    return 1;
  }
  // The children's own log lines (page growth and the like) would bury the table.
  if (argc >= 3 && std::strncmp(argv[1], "--", 2) == 0) (void)std::freopen("/dev/null", "w", stderr);
  if (argc == 4 && std::strcmp(argv[1], "--case") == 0) return run_case(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--parse") == 0) return parse_case(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--reset-cycles") == 0) return reset_cycles(argv[2], argv[3]);
  bench::ScratchDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const Case& c : make_cases(dir.path())) {
    const std::string waits = (dir.path() / "waits.txt").string();
    const Run ours = timed(dir.path(), {self, "--case", c.file, waits});
    double longest_wait_ms = 0, resident_after = 0;
    std::ifstream(waits) >> longest_wait_ms >> resident_after;
    const Run parsed = timed(dir.path(), {self, "--parse", c.file});
    const Run cat = timed(dir.path(), {"cat", c.file});
    const double mb = static_cast<double>(fs::file_size(c.file)) / 1e6;
    std::printf("%-50s %7.1f MB: through the pty %7.0f ms, %6.1f MiB (%6.1f MiB after), longest wait for the "
                "terminal %5.0f ms; parsed alone %7.0f ms, %6.1f MiB; cat > /dev/null %5.0f ms, %4.1f MiB\n",
                c.name.c_str(), mb, ours.ms, ours.peak_mib, resident_after, longest_wait_ms, parsed.ms,
                parsed.peak_mib, cat.ms, cat.peak_mib);
    bench::row(c.name + ", through the pty (ms)", ours.ms, cat.ms, "ms", "cat > /dev/null");
    bench::row(c.name + ", parsed alone (ms)", parsed.ms, cat.ms, "ms", "cat > /dev/null");
    bench::row(c.name + ", peak resident (MiB)", ours.peak_mib, cat.peak_mib, "MiB", "cat > /dev/null");
    bench::row(c.name + ", resident once applied (MiB)", resident_after, cat.peak_mib, "MiB", "cat > /dev/null");
    bench::row(c.name + ", longest wait for the terminal mutex (ms)", longest_wait_ms, 5, "ms",
               "the 5 ms between looks");
  }

  const std::string rich = (dir.path() / "rich.bin").string();
  write_rich(rich, 30'000'000);
  const std::string report = (dir.path() / "cycles.txt").string();
  bench::run_child({self, "--reset-cycles", rich, report});
  double before = 0, kept = 0, given_back = 0;
  std::ifstream(report) >> before >> kept >> given_back;
  std::printf("6 terminals flooded with 30 MB each and torn down: resident %.1f MiB before the first, %.1f MiB "
              "after the last with freed memory kept, %.1f MiB once given back\n",
              before, kept, given_back);
  bench::row("resident after 6 flooded terminals ended, freed memory kept (MiB)", kept, before, "MiB",
             "before the first terminal");
  bench::row("resident after 6 flooded terminals ended, given back (MiB)", given_back, before, "MiB",
             "before the first terminal");
  return 0;
}
