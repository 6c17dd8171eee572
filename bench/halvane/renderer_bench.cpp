// The renderer's side of a frame on a 200 × 60 screen of mixed text (colours,
// bold, underlines, box drawing, an emoji now and then): the snapshot update
// from the terminal (RenderState::update, under the terminal lock in the
// renderer) and the cell rebuild, timed together, on a screen that changes
// from frame to frame:
// - output scrolling: one new numbered line per frame, so every row moves and
//   the whole screen is rebuilt;
// - one row rewritten per frame (a progress line), the rest unchanged;
// - words written at random places, as a full-screen program redraws: most
//   rows change a little each frame, so their runs are shaped again.
// Between frames, untimed, the output is parsed into the terminal. The peer is
// libvterm fed the same output and read cell by cell with
// vterm_screen_get_cell, which is what a libvterm front end does to build its
// frame: every cell for the scroll, one row for the progress line.
//   make bench-renderer
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/halvane/screen_output.h"
#include "bench/support/bench_table.h"
#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/cell_rebuild.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;
using bench::screen_output::screen;
using bench::screen_output::scrolled;

constexpr int kCols = 200, kRows = 60;
constexpr int kProgressRow = kRows / 2;

// The next frame's output: the progress row rewritten, the cursor back on the
// last row.
std::string progress(int frame) {
  const int done = frame % 100;
  std::string bar(static_cast<size_t>(done), '#');
  bar.resize(100, '.');
  return "\x1b[" + std::to_string(kProgressRow + 1) + ";1H\x1b[32m[" + bar + "]\x1b[0m " + std::to_string(done) +
         "% of step " + std::to_string(frame) + "\x1b[K\x1b[" + std::to_string(kRows) + ";1H";
}

// The next frame's output: 40 words, each at a random place of the screen.
std::string words_here_and_there(std::mt19937& rng) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  std::string out;
  for (int n = 0; n < 40; ++n) {
    out += "\x1b[" + std::to_string(pick(1, kRows)) + ";" + std::to_string(pick(1, kCols - 10)) + "H";
    for (int i = pick(2, 9); i > 0; --i) out += char(pick('a', 'z'));
  }
  return out;
}

// Median of `frames` frames, each made by `change` (untimed) and `frame`
// (timed).
double median_frame_ms(int frames, const std::function<void(int)>& change, const std::function<void()>& frame) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    change(i);
    const auto start = std::chrono::steady_clock::now();
    frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  // Ours: the terminal, its snapshot and the cells.
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = kCols;
  options.rows = kRows;
  if (!term.init(heap_allocator(), terminal::mmap_page_allocator(), options)) return 1;
  vt::Stream<vt::TerminalHandler> stream{vt::TerminalHandler(term)};
  auto feed = [&](const std::string& bytes) {
    stream.next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  };

  font::SharedGridSet set(font::sprite::grid_face());
  set.discover = false;  // the built-in fonts only, so every machine measures the same faces
  auto ref = set.ref(config::Config{}, {13, 144, 144});
  if (!ref) {
    std::fprintf(stderr, "grid: %s\n", error_name(ref.error()));
    return 1;
  }
  auto shaper = std::move(font::Shaper::init({}).value());
  renderer::CellConfig config;
  renderer::shaders::Uniforms uniforms;
  terminal::render::RenderState state;
  renderer::CellRebuilder cells;
  const renderer::RebuildInput input{state, *ref->grid, *shaper, config, uniforms, true, std::nullopt,
                                     renderer::CursorStyle::block, nullptr};
  bool failed = false;
  size_t rows_rebuilt = 0;
  auto frame = [&] {
    failed = failed || !state.update(term) || !cells.rebuild_cells(input);
    rows_rebuilt += cells.rows_rebuilt;
    // What the renderer does once the frame is drawn.
    state.dirty = terminal::render::RenderState::Dirty::false_;
  };
  feed(screen(kRows));
  frame();  // warm the glyph and shaping caches
  shaper->flush_release_pool();
  size_t instances = 0;
  for (const auto& list : cells.contents().text) instances += list.size();

  // The peer: libvterm with the same output.
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* vt_screen = vterm_obtain_screen(vt);
  vterm_screen_reset(vt_screen, 1);
  auto vt_feed = [&](const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); };
  vt_feed(screen(kRows));
  uint64_t sink = 0;
  auto read_rows = [&](int first, int count) {
    VTermScreenCell cell;
    for (int r = first; r < first + count; ++r)
      for (int c = 0; c < kCols; ++c) {
        vterm_screen_get_cell(vt_screen, VTermPos{r, c}, &cell);
        sink += cell.chars[0] + cell.fg.rgb.red + cell.bg.rgb.blue + cell.attrs.bold;
      }
  };

  constexpr int kScrollFrames = 400, kProgressFrames = 2000, kWordFrames = 1000;
  rows_rebuilt = 0;
  const double ours_scroll = median_frame_ms(kScrollFrames, [&](int i) { feed(scrolled(kRows, i)); }, frame);
  const double scroll_rows = double(rows_rebuilt) / kScrollFrames;
  rows_rebuilt = 0;
  const double ours_progress = median_frame_ms(kProgressFrames, [&](int i) { feed(progress(i)); }, frame);
  const double progress_rows = double(rows_rebuilt) / kProgressFrames;
  std::mt19937 rng(7);
  rows_rebuilt = 0;
  const double ours_words = median_frame_ms(
      kWordFrames, [&](int) { feed(words_here_and_there(rng)); }, frame);
  const double words_rows = double(rows_rebuilt) / kWordFrames;
  const double peer_scroll =
      median_frame_ms(kScrollFrames, [&](int i) { vt_feed(scrolled(kRows, i)); }, [&] { read_rows(0, kRows); });
  const double peer_progress =
      median_frame_ms(kProgressFrames, [&](int i) { vt_feed(progress(i)); }, [&] { read_rows(kProgressRow, 1); });
  std::mt19937 peer_rng(7);
  const double peer_words = median_frame_ms(
      kWordFrames, [&](int) { vt_feed(words_here_and_there(peer_rng)); }, [&] { read_rows(0, kRows); });
  shaper->flush_release_pool();
  if (failed) {
    std::fprintf(stderr, "a frame failed\n");
    return 1;
  }
  std::printf(
      "renderer frames: %d x %d, %zu glyph instances per frame, %zu glyphs rendered in all; rows rebuilt per "
      "frame: %.1f scrolling, %.1f progress, %.1f words (sink %llu)\n",
      kCols, kRows, instances, ref->grid->glyph_misses(), scroll_rows, progress_rows, words_rows,
      static_cast<unsigned long long>(sink % 10));
  bench::row("renderer: 200x60 scrolling output, update + rebuild (ms/frame, goal 2)", ours_scroll, peer_scroll, "ms",
             "libvterm, every cell read");
  bench::row("renderer: one row rewritten, update + rebuild (ms/frame, goal 0.1)", ours_progress, peer_progress, "ms",
             "libvterm, one row of cells read");
  bench::row("renderer: 40 words written here and there, update + rebuild (ms/frame)", ours_words, peer_words, "ms",
             "libvterm, every cell read");
  vterm_free(vt);
  term.deinit();
  return 0;
}
