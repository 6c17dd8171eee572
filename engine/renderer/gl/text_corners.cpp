/*
 * Expands each glyph record into four vertices, list after list. Coordinates are worked out in 64
 * bits and then clamped into the vertex's 16-bit fields, so a far-off value sticks at the limit
 * instead of wrapping round.
 */
#include "renderer/gl/text_corners.h"

#include <algorithm>
#include <limits>

namespace halvane::renderer::gl {
namespace {

int16_t clamp16(int64_t v) {
  return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

uint16_t clamp_u16(uint64_t v) { return uint16_t(std::min<uint64_t>(v, std::numeric_limits<uint16_t>::max())); }

}  // namespace

void write_text_corners(std::span<const std::vector<shaders::CellText>> lists, uint32_t cell_width,
                        uint32_t cell_height, TextCorner* out) {
  for (const auto& list : lists) {
    for (const shaders::CellText& glyph : list) {
      // The glyph's top-left pixel: its cell's bottom-left corner moved by
      // the bearings (y counts up from the cell's bottom).
      const int64_t left = int64_t(glyph.grid_pos[0]) * cell_width + glyph.bearings[0];
      // Row 2 with cells 16 high and a bearing of 14 gives 3 * 16 - 14 = 34, 2 pixels below the
      // cell's top at 32.
      const int64_t top = (int64_t(glyph.grid_pos[1]) + 1) * cell_height - glyph.bearings[1];
      TextCorner corner;
      corner.color = glyph.color;
      corner.grid_pos = glyph.grid_pos;
      corner.atlas = glyph.atlas;
      corner.bools = glyph.bools;
      for (size_t i = 0; i < kCornersPerGlyph; ++i) {
        // Bit 0 of i picks the right edge and bit 1 the bottom, so i = 2 is bottom-left.
        const uint32_t dx = (i & 1) != 0 ? glyph.glyph_size[0] : 0, dy = (i & 2) != 0 ? glyph.glyph_size[1] : 0;
        corner.position = {clamp16(left + dx), clamp16(top + dy)};
        corner.atlas_pos = {clamp_u16(uint64_t(glyph.glyph_pos[0]) + dx), clamp_u16(uint64_t(glyph.glyph_pos[1]) + dy)};
        *out++ = corner;
      }
    }
  }
}

}  // namespace halvane::renderer::gl
