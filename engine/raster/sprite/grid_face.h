// The sprite face as the font grid draws with it: the draw functions of this
// module behind the grid's sprite interface, so a grid built with it renders
// box drawing, blocks, decorations and cursors.
#pragma once

#include <memory>

#include "font/sprite_face.h"
#include "raster/sprite/face.h"

namespace halvane::font::sprite {

// The grid's metrics in the sprite drawing's terms.
Metrics spriteMetrics(const font::Metrics& metrics);

class GridFace final : public font::SpriteFace {
 public:
  bool hasDrawFn(uint32_t codepoint) const override { return Face::getDrawFn(codepoint) != nullptr; }
  Status draw(uint32_t codepoint, SpriteCanvas& canvas, uint32_t width, uint32_t height,
              const font::Metrics& metrics) override;

  static std::unique_ptr<font::SpriteFace> make() { return std::make_unique<GridFace>(); }
};

}  // namespace halvane::font::sprite
