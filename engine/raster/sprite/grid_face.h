// The sprite face as the font grid renders with it: Face::renderGlyph behind
// the font stack's sprite interface. The application's grid set is built
// with it, so the grids it makes draw box drawing, blocks, decorations and
// cursors in code.
#pragma once

#include "font/sprite_face.h"
#include "raster/sprite/face.h"

namespace halvane::font::sprite {

// The grid's metrics in the sprite drawing's terms.
Metrics spriteMetrics(const font::Metrics& metrics);

class GridFace final : public font::SpriteFace {
 public:
  bool hasDrawFn(uint32_t codepoint) const override { return Face::getDrawFn(codepoint) != nullptr; }
  Result<font::Glyph> renderGlyph(Atlas& atlas, uint32_t codepoint, std::optional<uint8_t> cells,
                                  const font::Metrics& metrics) const override;
};

// The one instance: the face keeps no state, so every grid may share it.
const font::SpriteFace& gridFace();

}  // namespace halvane::font::sprite
