// Search of 10 MB of scrollback text for a literal.
//   make bench-search
// A terminal of 120 columns is filled through printing with 10 MB of text
// lines (100 bytes each, the literal on every tenth), then searched from the
// active area to the top of the history the way the search thread does it:
// a screen search made, ticked and fed until complete. Reported: the median
// wall time of that search over 5 runs and its throughput in MB of text per
// second.
// The peer: the same text written to a temporary file and counted with
// `grep -F -i -c` (a literal, ASCII case ignored, as our search matches),
// timed as a child process, median of 5 runs. Its count goes to a file:
// with its output on the null device GNU grep stops at the first match and
// counts nothing.

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/support/bench_table.h"
#include "terminal/search_screen.h"
#include "terminal/terminal.h"

namespace {

using halvane::heap_allocator;
using halvane::terminal::mmap_page_allocator;
using halvane::terminal::Terminal;
using halvane::terminal::search::ScreenSearch;

constexpr const char* kNeedle = "Needle";

uint64_t run_search(Terminal& t) {
  auto s = ScreenSearch::init(t.screen(), kNeedle);
  if (!s) return 0;
  ScreenSearch& search = **s;
  while (search.state != ScreenSearch::State::complete) {
    switch (search.state) {
      case ScreenSearch::State::active: (void)search.tick_active(); break;
      case ScreenSearch::State::history: search.tick_history(); break;
      case ScreenSearch::State::history_feed: (void)search.feed_history(); break;
      case ScreenSearch::State::complete: break;
    }
  }
  return search.total();
}

}  // namespace

int main() {
  Terminal t;
  Terminal::Options o;
  o.cols = 120;
  o.rows = 40;
  o.max_scrollback = 200'000'000;
  if (!t.init(heap_allocator(), mmap_page_allocator(), o)) {
    std::fprintf(stderr, "terminal init failed\n");
    return 1;
  }
  bench::ScratchDir folder;
  const auto text_path = folder.path() / "scrollback.txt";
  std::ofstream text(text_path, std::ios::binary);
  uint64_t bytes = 0;
  uint64_t planted = 0;
  for (int i = 0; bytes < 10'000'000; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    while (line.size() < 99) line += static_cast<char>('a' + (line.size() * 7 + i) % 26);
    if (i % 10 == 3) {
      line.replace(40, 6, i % 20 == 3 ? "Needle" : "nEEDLE");
      ++planted;
    }
    line += '\n';
    if (!t.print_string(line)) {
      std::fprintf(stderr, "print failed\n");
      return 1;
    }
    text << line;
    bytes += line.size();
  }
  text.close();
  const double mb = static_cast<double>(bytes) / 1e6;

  uint64_t found = 0;
  const double ours_ms = bench::median_ms(5, [&] { found = run_search(t); });
  const std::vector<std::string> grep{"grep", "-F", "-i", "-c", kNeedle, text_path.string()};
  const auto counted = folder.path() / "count.txt";
  const double grep_ms = bench::median_child_ms(5, grep, "", counted.string());
  std::ifstream count_in(counted);
  uint64_t grep_count = 0;
  count_in >> grep_count;

  std::printf("search of %.1f MB of scrollback for a literal (%llu planted)\n", mb,
              static_cast<unsigned long long>(planted));
  std::printf("  halvane screen search: %8.1f ms  %8.1f MB/s  %llu matches\n", ours_ms, mb / (ours_ms / 1000.0),
              static_cast<unsigned long long>(found));
  std::printf("  grep -F -i -c (peer):  %8.1f ms  %8.1f MB/s  %llu lines\n", grep_ms, mb / (grep_ms / 1000.0),
              static_cast<unsigned long long>(grep_count));
  bench::row("search 10 MB of scrollback for a literal", ours_ms, grep_ms, "ms", "grep -F -i -c");
  return found == planted && grep_count == planted ? 0 : 1;
}
