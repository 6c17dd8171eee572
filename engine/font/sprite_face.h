// The seam to the glyphs drawn in code (box drawing, blocks, braille,
// powerline, decorations, cursors): the font stack resolves such codepoints
// to the sprite face index and hands their rendering to this interface. The
// one implementation lives with the vector rasteriser (raster/sprite), which
// sits above the font stack; resolvers, grids and grid sets take it in their
// constructors, so none exists without it.
#pragma once

#include <cstdint>
#include <optional>

#include "font/atlas.h"
#include "font/glyph.h"
#include "font/metrics.h"
#include "platform/error.h"

namespace halvane::font {

class SpriteFace {
 public:
  virtual ~SpriteFace() = default;
  // Whether the codepoint is drawn in code.
  virtual bool has_draw_fn(uint32_t codepoint) const = 0;
  // Draws the codepoint over the cells it spans (absent, 0 and 1 mean one)
  // at the grid's cell size and packs its ink into the grayscale atlas.
  // AtlasFull comes back untouched, so the grid can grow the atlas and ask again.
  virtual Result<Glyph> render_glyph(Atlas& atlas, uint32_t codepoint, std::optional<uint8_t> cells,
                                     const Metrics& metrics) const = 0;
};

}  // namespace halvane::font
