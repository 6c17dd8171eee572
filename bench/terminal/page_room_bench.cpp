// Styled output after output that needed other page room, beside the same
// styled output in a fresh terminal.
//   make bench-page-room
// Both terminals are 120x40 with the default 10 MB scrollback. The second one
// first prints lines of wide characters and accented letters (every other
// cell a grapheme), untimed; then both print the same lines of words in
// ever-changing colours, timed. Reported: the time of the styled part and
// the pages that ended up in oversized blocks (pages that grew by copying).
// The two times should match: room learned for graphemes must not make
// styled output pay for growing its pages.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "terminal/terminal.h"

namespace {

using halvane::heap_allocator;
using halvane::terminal::mmap_page_allocator;
using halvane::terminal::RGB;
using halvane::terminal::Terminal;
using Attribute = halvane::terminal::sgr::Attribute;

constexpr int kStyledLines = 60'000;
constexpr int kGraphemeLines = 20'000;

bool print_grapheme_lines(Terminal& t) {
  std::string line;
  for (int k = 0; k < 20; ++k) line += "\xe6\x97\xa5" "e\xcc\x81 ";  // 日, e + U+0301, space
  line += "\n";
  for (int i = 0; i < kGraphemeLines; ++i) {
    if (!t.print_string(line)) return false;
  }
  return true;
}

bool print_styled_lines(Terminal& t) {
  std::mt19937 rng(2);
  for (int i = 0; i < kStyledLines; ++i) {
    for (int w = 0; w < 8; ++w) {
      const RGB c{static_cast<uint8_t>(64 + rng() % 192), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      if (!t.set_attribute(Attribute::with_rgb(Attribute::Tag::direct_color_fg, c))) return false;
      if (!t.print_string("word" + std::to_string(rng() % 1000) + " ")) return false;
    }
    if (!t.set_attribute(Attribute::of(Attribute::Tag::unset)) || !t.print_string("\n")) return false;
  }
  return true;
}

void styled_output(benchmark::State& state, bool after_graphemes) {
  double oversized = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    Terminal::Options o;
    o.cols = 120;
    o.rows = 40;
    if (!t.init(heap_allocator(), mmap_page_allocator(), o) || (after_graphemes && !print_grapheme_lines(t))) {
      state.SkipWithError("setup failed");
      return;
    }
    state.ResumeTiming();
    if (!print_styled_lines(t)) state.SkipWithError("print failed");
    state.PauseTiming();
    oversized = 0;
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) oversized += n->page.memory.len > 589'824;
    state.ResumeTiming();
  }
  state.counters["oversized_pages"] = oversized;
}

void BM_StyledOutputFresh(benchmark::State& state) { styled_output(state, false); }
void BM_StyledOutputAfterGraphemes(benchmark::State& state) { styled_output(state, true); }
BENCHMARK(BM_StyledOutputFresh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StyledOutputAfterGraphemes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
