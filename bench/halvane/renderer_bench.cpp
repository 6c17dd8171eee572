// Cell rebuilding of a full 200 × 60 screen of mixed text (colours, bold,
// underlines, box drawing, an emoji now and then) with warm glyph and shaping
// caches, per frame; and of one changed row. The peer is libvterm holding the
// same output, read cell by cell with vterm_screen_get_cell, which is what a
// libvterm front end does to build its frame.
//   make bench-renderer
#include <vterm.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_table.h"
#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/cell_rebuild.h"
#include "terminal/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;

constexpr int kCols = 200, kRows = 60;

// Code-like lines in colour, with box drawing, underlines and emoji.
std::string output() {
  const char* lines[] = {
      "\x1b[1;34mfor\x1b[0m (int i = 0; i < count; ++i) { total += values[i] != 0 ? values[i] : fallback; } "
      "\x1b[2;37m// -> next\x1b[0m ",
      "\x1b[38;2;200;120;40mfn\x1b[0m parse(input: &str) -> Result<Token, Error> { \x1b[4mlet\x1b[0m first = "
      "input.chars().next()?; Ok(first.into()) } ",
      "\xE2\x94\x82 \x1b[42;30m PASS \x1b[0m src/cells.cpp \xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80 "
      "\x1b[33m12 ms\x1b[0m \xF0\x9F\x9A\x80 done ",
      "    SELECT name, count(*) FROM files WHERE path LIKE '%.cpp' GROUP BY name \x1b[7mHAVING\x1b[0m count(*) > 1; ",
  };
  std::string out = "\x1b[H\x1b[2J";
  for (int r = 0; r < kRows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    // Enough text to fill the row; the terminal wraps nothing past it.
    std::string row;
    for (int i = 0; i < 3; ++i) row += lines[(r + i) % 4];
    out += row + "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(kCols) + "H\x1b[K";
  }
  return out + "\x1b[1;1H";
}

}  // namespace

int main() {
  // Ours: the terminal, its snapshot and the cells.
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = kCols;
  options.rows = kRows;
  if (!term.init(terminal::heapAllocator(), terminal::mmapPageAllocator(), options)) return 1;
  vt::Stream<vt::TerminalHandler> stream{vt::TerminalHandler(term)};
  const std::string bytes = output();
  stream.next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});

  font::SharedGridSet set(font::sprite::gridFace());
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
  if (!state.update(term)) return 1;
  const renderer::RebuildInput input{state, *ref->grid, *shaper, config, uniforms, true, std::nullopt,
                                     renderer::CursorStyle::block, nullptr};
  using Dirty = terminal::render::RenderState::Dirty;
  auto full = [&] {
    state.dirty = Dirty::full;
    (void)cells.rebuildCells(input);
  };
  auto one_row = [&] {
    state.dirty = Dirty::partial;
    state.row_data[kRows / 2].dirty = true;
    (void)cells.rebuildCells(input);
  };
  full();  // warm the glyph and shaping caches
  shaper->flushReleasePool();
  size_t instances = 0;
  for (const auto& list : cells.contents().text) instances += list.size();

  // The peer: libvterm with the same output, every cell read.
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  uint64_t sink = 0;
  auto read_rows = [&](int first, int count) {
    VTermScreenCell cell;
    for (int r = first; r < first + count; ++r)
      for (int c = 0; c < kCols; ++c) {
        vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
        sink += cell.chars[0] + cell.fg.rgb.red + cell.bg.rgb.blue + cell.attrs.bold;
      }
  };

  const double ours_full = bench::median_ms(400, full);
  const double ours_row = bench::median_ms(4000, one_row);
  const double peer_full = bench::median_ms(400, [&] { read_rows(0, kRows); });
  const double peer_row = bench::median_ms(4000, [&] { read_rows(kRows / 2, 1); });
  shaper->flushReleasePool();
  std::printf("renderer cells: %d x %d, %zu glyph instances per frame, %zu glyphs rendered in all (sink %llu)\n",
              kCols, kRows, instances, ref->grid->glyph_misses(), static_cast<unsigned long long>(sink % 10));
  bench::row("renderer: 200x60 full cell rebuild, warm (ms/frame, goal 2)", ours_full, peer_full, "ms",
             "libvterm, every cell read");
  bench::row("renderer: one-row cell rebuild (ms/frame, goal 0.1)", ours_row, peer_row, "ms",
             "libvterm, one row of cells read");
  vterm_free(vt);
  term.deinit();
  return 0;
}
