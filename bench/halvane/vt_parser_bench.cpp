// The VT stream's parsing beside libvterm's parser (do-nothing callbacks) on
// the same bytes, then stream, handler and terminal beside libvterm with its
// screen. The terminal rows are what a user pays: each round starts a new
// terminal with the default scrollback (10 MB), so pages are allocated,
// filled, and recycled once the limit is reached; libvterm starts a new
// screen likewise. A last group keeps the conditions the engine was tuned
// under first (one warm terminal without scrollback) for comparison.
// Prints: parser PAYLOAD OUR_MBps LIBVTERM_MBps RATIO, then
// terminal PAYLOAD OUR_MBps LIBVTERM_MBps RATIO, then
// terminal-warm-noscrollback PAYLOAD OUR_MBps LIBVTERM_MBps RATIO.
// Arguments: [avx2] [PAYLOAD [parser|terminal|warm]].
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>

extern "C" {
#include <vterm.h>
}

#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "terminal/terminal.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

constexpr size_t kMinBytes = 1 << 20;

std::string repeat_to_size(const std::string& unit) {
  std::string out;
  out.reserve(kMinBytes + unit.size());
  while (out.size() < kMinBytes) out += unit;
  return out;
}

std::string plain_ascii() {
  std::string unit;
  for (int line = 0; line < 64; ++line) {
    for (int i = 0; i < 79; ++i) unit += static_cast<char>(' ' + (line * 7 + i) % 95);
    unit += "\r\n";
  }
  return repeat_to_size(unit);
}

std::string mixed_unicode() {
  const char* words[] = {"hello ", "wörld ", "日本語 ", "emoji 😀 ", "ελληνικά ", "€100 ", "ascii text ", "привет "};
  std::mt19937 random(1);
  std::string unit;
  for (int i = 0; i < 2000; ++i) {
    unit += words[random() % 8];
    if (i % 10 == 9) unit += "\r\n";
  }
  return repeat_to_size(unit);
}

std::string cursor_motion() {
  std::mt19937 random(2);
  std::string unit;
  for (int i = 0; i < 2000; ++i) {
    unit += "\x1b[" + std::to_string(random() % 50 + 1) + ";" + std::to_string(random() % 200 + 1) + "H";
    unit += "ab";
    if (i % 7 == 0) unit += "\x1b[3A\x1b[5C";
  }
  return repeat_to_size(unit);
}

std::string sgr_colours() {
  std::mt19937 random(3);
  std::string unit;
  for (int i = 0; i < 2000; ++i) {
    switch (i % 3) {
      case 0: unit += "\x1b[38;2;" + std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + ";" +
                      std::to_string(random() % 256) + "m"; break;
      case 1: unit += "\x1b[1;48;5;" + std::to_string(random() % 256) + "m"; break;
      case 2: unit += "\x1b[0m"; break;
    }
    unit += "xyz";
  }
  return repeat_to_size(unit);
}

std::string scrolling() {
  std::string unit;
  for (int i = 0; i < 500; ++i) unit += "line " + std::to_string(i) + " of scrolling output\n";
  return repeat_to_size(unit);
}

// One call per action and per run of text, as libvterm's parser makes one
// text callback per run.
struct Counter {
  size_t* actions;
  void vt(const halvane::vt::Action&) { ++*actions; }
  void print_run(std::span<const uint32_t>) { ++*actions; }
  void print_ascii(std::span<const uint8_t>) { ++*actions; }
};

// This thread's CPU seconds: time spent descheduled on a busy machine does
// not count against either side.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int kPasses = 16;

// Seconds of one pass, timed over 16; one pass takes about a millisecond,
// too short to time alone. `fresh` runs untimed before the passes.
double seconds_of(const std::function<void()>& run, const std::function<void()>& fresh) {
  if (fresh) fresh();
  const double start = thread_seconds();
  for (int pass = 0; pass < kPasses; ++pass) run();
  return (thread_seconds() - start) / kPasses;
}

struct Side {
  std::function<void()> run;
  std::function<void()> fresh;  // none: the same state for every round
};

// Best MB/s of each side over rounds that alternate ours and theirs, so that
// load from elsewhere falls on both alike.
std::pair<double, double> measure(const std::string& bytes, const Side& ours, const Side& theirs, int rounds = 15) {
  double best_ours = 1e9, best_theirs = 1e9;
  for (int round = 0; round < rounds; ++round) {
    best_ours = std::min(best_ours, seconds_of(ours.run, ours.fresh));
    best_theirs = std::min(best_theirs, seconds_of(theirs.run, theirs.fresh));
  }
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  return {mb / best_ours, mb / best_theirs};
}

// libvterm hands the text callback the rest of the buffer: it must say how
// much of it is text, so this is the least a text callback does. Aligned, as
// where the linker put its loop moved libvterm's figure by a quarter from
// one build to the next.
__attribute__((aligned(64))) int nothing_text(const char* bytes, size_t len, void*) {
  size_t i = 0;
  while (i < len && static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != 0x7f) ++i;
  return static_cast<int>(i);
}
int nothing_control(unsigned char, void*) { return 1; }
int nothing_escape(const char*, size_t len, void*) { return static_cast<int>(len); }
int nothing_csi(const char*, const long[], int, const char*, char, void*) { return 1; }
int nothing_string(const char*, size_t, void*) { return 1; }
int nothing_resize(int, int, void*) { return 1; }

constexpr int kCols = 200, kRows = 50;

// Our terminal and its stream, made anew for a round.
struct OurTerminal {
  halvane::terminal::Terminal term;
  std::unique_ptr<halvane::vt::Stream<halvane::vt::TerminalHandler>> stream;

  explicit OurTerminal(bool scrollback) {
    using namespace halvane;
    terminal::Terminal::Options options;  // the default scrollback limit
    options.cols = kCols;
    options.rows = kRows;
    if (!scrollback) options.max_scrollback = 0;
    if (!term.init(heap_allocator(), terminal::mmap_page_allocator(), options)) std::abort();
    stream = std::make_unique<vt::Stream<vt::TerminalHandler>>(vt::TerminalHandler(term));
  }
  void feed(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += 1024)
      stream->next_bytes({data + at, std::min<size_t>(1024, bytes.size() - at)});
  }
  bool moved() { return term.screen().cursor.x != 0 || term.screen().cursor.y != 0; }
};

// libvterm with its screen, which keeps no scrollback: the lines that
// scroll off are dropped.
struct TheirTerminal {
  VTerm* vt;
  VTermScreen* screen;

  TheirTerminal() : vt(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~TheirTerminal() { vterm_free(vt); }
  TheirTerminal(const TheirTerminal&) = delete;
  TheirTerminal& operator=(const TheirTerminal&) = delete;
  void feed(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 1024)
      vterm_input_write(vt, bytes.data() + at, std::min<size_t>(1024, bytes.size() - at));
  }
  bool wrote() {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    return cell.chars[0] != 0;
  }
};

// A new terminal on each side for every round (16 MB fed into each), or
// one warm terminal without scrollback for all of them. Fewer rounds than
// the parser's: a round of libvterm's screen takes seconds.
std::pair<double, double> measure_terminals(const std::string& bytes, bool fresh) {
  std::unique_ptr<OurTerminal> ours;
  std::unique_ptr<TheirTerminal> theirs;
  auto new_ours = [&] { ours = std::make_unique<OurTerminal>(/*scrollback=*/fresh); };
  auto new_theirs = [&] { theirs = std::make_unique<TheirTerminal>(); };
  if (!fresh) {
    new_ours();
    new_theirs();
  }
  const Side our_side{[&] { ours->feed(bytes); }, fresh ? std::function<void()>(new_ours) : nullptr};
  const Side their_side{[&] { theirs->feed(bytes); }, fresh ? std::function<void()>(new_theirs) : nullptr};
  const auto result = measure(bytes, our_side, their_side, 7);
  // Something must have reached the screens.
  if (!ours->moved() && !theirs->wrote()) std::printf("no output\n");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument "avx2" measures the text paths of a processor with AVX2
  // and no AVX-512.
  if (argc > 1 && std::string(argv[1]) == "avx2") {
    if (!halvane::vt::use_avx2_text_paths()) {
      std::printf("no AVX2 here\n");
      return 1;
    }
    --argc;
    ++argv;
  }
  const struct {
    const char* name;
    std::string bytes;
  } payloads[] = {
      {"ascii", plain_ascii()},       {"unicode", mixed_unicode()}, {"cursor", cursor_motion()},
      {"sgr", sgr_colours()},         {"scrolling", scrolling()},
  };
  VTermParserCallbacks callbacks{};
  callbacks.text = nothing_text;
  callbacks.control = nothing_control;
  callbacks.escape = nothing_escape;
  callbacks.csi = nothing_csi;
  callbacks.osc = nothing_string;
  callbacks.dcs = nothing_string;
  callbacks.resize = nothing_resize;

  for (const auto& payload : payloads) {
    // An argument names the one payload to run (for profiling); a second,
    // "parser" or "terminal", the one half.
    if (argc > 1 && std::string(argv[1]) != payload.name) continue;
    if (argc > 2 && std::string(argv[2]) != "parser") continue;
    size_t actions = 0;
    auto stream = std::make_unique<halvane::vt::Stream<Counter>>(Counter{&actions});
    const auto* data = reinterpret_cast<const uint8_t*>(payload.bytes.data());
    VTerm* vt = vterm_new(50, 200);
    vterm_set_utf8(vt, 1);
    vterm_parser_set_callbacks(vt, &callbacks, nullptr);
    const auto [ours, theirs] = measure(
        payload.bytes,
        Side{[&] {
               // Reads of at most 1024 bytes, as the pty read thread feeds the stream.
               for (size_t at = 0; at < payload.bytes.size(); at += 1024)
                 stream->next_bytes({data + at, std::min<size_t>(1024, payload.bytes.size() - at)});
             },
             nullptr},
        Side{[&] {
               for (size_t at = 0; at < payload.bytes.size(); at += 1024)
                 vterm_input_write(vt, payload.bytes.data() + at, std::min<size_t>(1024, payload.bytes.size() - at));
             },
             nullptr});
    vterm_free(vt);
    std::printf("parser %s %.1f %.1f %.2f\n", payload.name, ours, theirs, ours / theirs);
    if (actions == 0) std::printf("no actions\n");
  }

  for (const auto& payload : payloads) {
    if (argc > 1 && std::string(argv[1]) != payload.name) continue;
    if (argc > 2 && std::string(argv[2]) != "terminal") continue;
    const auto [ours, theirs] = measure_terminals(payload.bytes, true);
    std::printf("terminal %s %.1f %.1f %.2f\n", payload.name, ours, theirs, ours / theirs);
  }
  for (const auto& payload : payloads) {
    if (argc > 1 && std::string(argv[1]) != payload.name) continue;
    if (argc > 2 && std::string(argv[2]) != "warm") continue;
    const auto [ours, theirs] = measure_terminals(payload.bytes, false);
    std::printf("terminal-warm-noscrollback %s %.1f %.1f %.2f\n", payload.name, ours, theirs, ours / theirs);
  }
  return 0;
}
