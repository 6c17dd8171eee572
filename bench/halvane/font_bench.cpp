// Shaping and glyph lookup of a full 200 × 60 screen of mixed code text with
// warm caches, per frame: every row split into runs, each run's glyphs taken
// from the cache of shaped runs, every glyph looked up in the shared grid.
// A second figure shapes every run again each frame. The peer is HarfBuzz alone shaping the
// same rows, one buffer per row in the same face, without runs or lookups.
//   make bench-font
#include <hb.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_table.h"
#include "font/embedded.h"
#include "renderer/shaping_cache.h"
#include "font/run_iterator.h"
#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"

namespace {

using namespace halvane;
using CellData = terminal::render::RenderState::CellData;

constexpr int kCols = 200, kRows = 60, kFrames = 200;

// Code-like lines with ligature pairs, bold keywords and an emoji now and then.
std::vector<std::vector<CellData>> screen() {
  const char32_t* lines[] = {
      U"for (int i = 0; i < count; ++i) { total += values[i] != 0 ? values[i] : fallback; } // -> next",
      U"fn parse(input: &str) -> Result<Token, Error> { let first = input.chars().next()?; Ok(first.into()) }",
      U"if (a >= b && c <= d || e == f) return x->field; /* écrit à la main */ const auto list = std::vector{1, 2};",
      U"    SELECT name, count(*) FROM files WHERE path LIKE '%.cpp' GROUP BY name HAVING count(*) > 1; -- ✓ done 🚀",
  };
  std::vector<std::vector<CellData>> rows;
  for (int r = 0; r < kRows; ++r) {
    std::u32string text = lines[r % 4];
    while (text.size() < size_t(kCols)) text += U" " + std::u32string(lines[(r + 1) % 4]);
    std::vector<CellData> row;
    for (int c = 0; c < kCols && row.size() < size_t(kCols); ++c) {
      CellData cell{terminal::Cell::with_codepoint(text[c]), {}, {}};
      if (text[c] >= 0x1F000) {
        cell.raw.set_wide(terminal::Cell::Wide::wide);
        row.push_back(cell);
        CellData tail{terminal::Cell::with_codepoint(0), {}, {}};
        tail.raw.set_wide(terminal::Cell::Wide::spacer_tail);
        if (row.size() < size_t(kCols)) row.push_back(tail);
        continue;
      }
      // Every fifth word-ish stretch in bold.
      if ((c / 12) % 5 == 1) {
        cell.raw.set_style_id(1);
        cell.style.flags = terminal::Style::kBold;
      }
      row.push_back(cell);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

int main() {
  font::SharedGridSet set{font::sprite::grid_face()};
  set.discover = false;  // the built-in fonts only, so every machine measures the same faces
  auto ref = set.ref(config::Config{}, {13, 144, 144});
  if (!ref) {
    std::fprintf(stderr, "grid: %s\n", error_name(ref.error()));
    return 1;
  }
  font::SharedGrid& grid = *ref->grid;
  auto shaper = std::move(font::Shaper::init({}).value());
  const auto rows = screen();
  font::Glyph::RenderOptions options;
  options.grid_metrics = grid.metrics;

  size_t glyphs = 0;
  renderer::ShapingCache cache;  // the renderer's own
  bool use_cache = true;
  auto frame = [&] {
    glyphs = 0;
    for (const auto& row : rows) {
      font::shaper::RunIterator it(*shaper, grid, row);
      for (;;) {
        auto run = it.next();
        if (!run || !run.value()) break;
        std::span<const font::shape::Cell> cells;
        if (const auto* cached = use_cache ? cache.get(run.value()->hash) : nullptr) {
          cells = *cached;
        } else {
          auto shaped = shaper->shape(**run);
          if (!shaped) break;
          const auto* kept = use_cache ? cache.put(run.value()->hash, shaped.value()) : nullptr;
          cells = kept != nullptr ? std::span<const font::shape::Cell>(*kept) : shaped.value();
        }
        for (const auto& cell : cells) {
          auto render = grid.render_glyph(run.value()->font_index, cell.glyph_index, options);
          if (render) ++glyphs;
        }
      }
    }
    shaper->flush_release_pool();
  };
  frame();  // warm the caches

  // The peer: each row as one HarfBuzz buffer in the regular face.
  const auto bytes = font::embedded::jetbrains_mono_regular();
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hb_font = hb_font_create(face);
  hb_font_set_scale(hb_font, 26 * 64, 26 * 64);
  std::vector<std::vector<uint16_t>> utf16;
  for (const auto& row : rows) {
    std::vector<uint16_t> units;
    for (const auto& cell : row) {
      const uint32_t cp = cell.raw.codepoint() ? cell.raw.codepoint() : ' ';
      if (cell.raw.wide() == terminal::Cell::Wide::spacer_tail) continue;
      if (cp >= 0x10000) {
        units.push_back(uint16_t(0xD800 | ((cp - 0x10000) >> 10)));
        units.push_back(uint16_t(0xDC00 | (cp & 0x3FF)));
      } else {
        units.push_back(uint16_t(cp));
      }
    }
    utf16.push_back(std::move(units));
  }
  hb_buffer_t* buffer = hb_buffer_create();
  const auto& features = shaper->features();
  auto peer = [&] {
    for (const auto& units : utf16) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, units.data(), int(units.size()), 0, int(units.size()));
      hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(hb_font, buffer, features.data(), unsigned(features.size()));
    }
  };
  peer();

  const double ours = bench::median_ms(kFrames, frame);
  use_cache = false;
  const double uncached = bench::median_ms(kFrames / 4, frame);
  const double theirs = bench::median_ms(kFrames / 4, peer);
  std::printf("font frame: %d x %d cells, %zu glyphs per frame, %zu glyphs rendered in all\n", kCols, kRows, glyphs,
              grid.glyph_misses());
  bench::row("font: 200x60 screen, warm caches (ms/frame)", ours, theirs, "ms", "HarfBuzz alone, one buffer per row");
  bench::row("font: 200x60 screen, every run shaped (ms/frame)", uncached, theirs, "ms",
             "HarfBuzz alone, one buffer per row");
  hb_buffer_destroy(buffer);
  hb_font_destroy(hb_font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return 0;
}
