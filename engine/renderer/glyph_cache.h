#pragma once
// The glyphs this renderer drew recently, in front of the shared grid's
// cache: a direct-mapped table that answers a repeated glyph without the
// grid's lock and hash map. Atlas placements never move, so an entry stays
// right until the grid itself is replaced.

#include <array>
#include <cstdint>

#include "font/shared_grid.h"

namespace halvane::renderer {

class GlyphCache {
 public:
  Result<font::SharedGrid::Render> render(font::SharedGrid& grid, font::Collection::Index index, uint32_t glyph,
                                          const font::Glyph::RenderOptions& options) {
    if (&grid != grid_) {
      clear();
      grid_ = &grid;
    }
    // The grid's own key: every field that decides the rendering, in 61 bits.
    const uint64_t key = font::SharedGrid::GlyphKey{index, glyph, options}.packed() + 1;
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    Entry& e = entries_[(h >> 32) & (kEntries - 1)];
    if (e.key == key) return e.render;
    auto rendered = grid.render_glyph(index, glyph, options);
    if (rendered) e = {key, rendered.value()};
    return rendered;
  }

  void clear() {
    entries_.fill({});
    grid_ = nullptr;
  }

 private:
  static constexpr size_t kEntries = 2048;
  struct Entry {
    uint64_t key = 0;  // 0: empty
    font::SharedGrid::Render render;
  };
  std::array<Entry, kEntries> entries_{};
  const font::SharedGrid* grid_ = nullptr;
};

}  // namespace halvane::renderer
