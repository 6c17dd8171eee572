// The sprite face as the font grid renders with it: Face::render_glyph behind
// the font stack's sprite interface. The application's grid set is built
// with it, so the grids it makes draw box drawing, blocks, decorations and
// cursors in code.
#pragma once

#include "font/sprite_face.h"
#include "raster/sprite/face.h"

namespace halvane::font::sprite {

// The grid's metrics in the sprite drawing's terms.
Metrics sprite_metrics(const font::Metrics& metrics);

class GridFace final : public font::SpriteFace {
 public:
  bool has_draw_fn(uint32_t codepoint) const override { return Face::get_draw_fn(codepoint) != nullptr; }
  Result<font::Glyph> render_glyph(Atlas& atlas, uint32_t codepoint, std::optional<uint8_t> cells,
                                   const font::Metrics& metrics) const override;
};

// The one instance: the face keeps no state, so every grid may share it.
const font::SpriteFace& grid_face();

}  // namespace halvane::font::sprite
