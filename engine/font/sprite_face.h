// The seam to the glyphs drawn in code (box drawing, blocks, braille,
// powerline, decorations): the font stack resolves such codepoints to the
// sprite face index and hands their drawing to an implementation of this
// interface, which lives with the vector rasteriser.
#pragma once

#include <cstdint>

#include "font/metrics.h"
#include "platform/error.h"

namespace halvane::font {

// An 8-bit alpha canvas with a margin of pad_x / pad_y pixels around the
// width × height area a drawing is made for: strokes may spill into it.
struct SpriteCanvas {
  uint8_t* pixels = nullptr;  // (width + 2 pad_x) × (height + 2 pad_y), rows top first
  uint32_t stride = 0;        // bytes per row
  uint32_t rows = 0;
  uint32_t pad_x = 0;
  uint32_t pad_y = 0;
  // Margins the drawing asks to be cut off the result, in pixels.
  uint32_t clip_top = 0, clip_left = 0, clip_right = 0, clip_bottom = 0;
};

class SpriteFace {
 public:
  virtual ~SpriteFace() = default;
  // Whether the codepoint is drawn in code.
  virtual bool hasDrawFn(uint32_t codepoint) const = 0;
  // Draws the codepoint over width × height pixels of the canvas (inside its pads).
  virtual Status draw(uint32_t codepoint, SpriteCanvas& canvas, uint32_t width, uint32_t height,
                      const Metrics& metrics) = 0;

  // The grid metrics the glyphs are drawn for; the grid sets them.
  Metrics metrics;
};

}  // namespace halvane::font
