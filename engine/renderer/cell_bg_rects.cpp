/*
 * Turns a row-major grid of cell colours into pixel rectangles, merging equal neighbours within a
 * row. Rows are handled separately, and `out` is cleared first, even when too few cells end the
 * call early.
 */
#include "renderer/cell_bg_rects.h"

#include <algorithm>
#include <limits>

namespace halvane::renderer {
namespace {

// Saturates instead of wrapping: 40000 becomes 32767, not a negative edge.
int16_t clamp16(int64_t v) {
  return int16_t(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

void cell_bg_rects(std::span<const shaders::CellBg> cells, const CellGrid& grid,
                   std::vector<shaders::CellBgRect>& out) {
  using E = shaders::Uniforms::PaddingExtend;
  out.clear();
  if (cells.size() < size_t(grid.columns) * grid.rows) return;
  for (uint16_t y = 0; y < grid.rows; ++y) {
    const shaders::CellBg* row = cells.data() + size_t(y) * grid.columns;
    int64_t top = int64_t(y) * grid.cell_height, bottom = top + grid.cell_height;
    // A single row is both first and last, so it can stretch both ways.
    if (y == 0 && (grid.extend & E::up)) top = grid.top;
    if (y + 1 == grid.rows && (grid.extend & E::down)) bottom = grid.bottom;
    for (uint16_t x = 0; x < grid.columns;) {
      const shaders::CellBg color = row[x];
      uint16_t end = x + 1;
      while (end < grid.columns && row[end] == color) ++end;
      // Transparent runs are stepped over, and any padding beside them stays unfilled.
      if (color[3] != 0) {
        int64_t left = int64_t(x) * grid.cell_width, right = int64_t(end) * grid.cell_width;
        if (x == 0 && (grid.extend & E::left)) left = grid.left;
        if (end == grid.columns && (grid.extend & E::right)) right = grid.right;
        out.push_back({{clamp16(left), clamp16(top), clamp16(right), clamp16(bottom)}, color});
      }
      x = end;
    }
  }
}

}  // namespace halvane::renderer
