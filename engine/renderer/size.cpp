#include "renderer/size.h"

#include <cmath>

namespace halvane::renderer::size {
namespace {

// Pixels left over on one axis once `count` cells are placed, halved.
uint32_t half_leftover(uint32_t screen, uint16_t count, uint32_t cell) {
  const float leftover = std::floor((static_cast<float>(screen) - static_cast<float>(count) * static_cast<float>(cell)) * 0.5f);
  return leftover > 0 ? static_cast<uint32_t>(leftover) : 0;
}

// Whole cells in `available` pixels, possibly none.
uint32_t cells_in(uint32_t screen, uint32_t before, uint32_t after, uint32_t cell) {
  const uint32_t padding = before + after;
  const uint32_t available = screen > padding ? screen - padding : 0;
  return static_cast<uint32_t>(static_cast<float>(available) / static_cast<float>(cell));
}

// Cell index of a pixel offset into the grid; negatives and NaN are 0.
uint16_t cell_index(double offset, uint32_t cell, uint32_t count) {
  const double index = offset > 0 ? std::trunc(offset / cell) : 0;
  const double last = count > 0 ? count - 1 : 0;
  return static_cast<uint16_t>(index < last ? index : last);
}

}  // namespace

void balance_padding(Size& size, const Padding& explicit_padding, config::WindowPaddingBalance mode) {
  size.padding = explicit_padding;
  const GridSize grid = size.grid();
  const uint32_t horizontal = half_leftover(size.screen.width, grid.columns, size.cell.width);
  const uint32_t vertical = half_leftover(size.screen.height, grid.rows, size.cell.height);
  size.padding = {vertical, vertical, horizontal, horizontal};
  if (mode != config::WindowPaddingBalance::true_) return;
  // The top never gets more than a horizontal half-leftover can be; the
  // rest goes to the bottom so the grid stays near the top.
  const uint32_t cap = (explicit_padding.left + size.cell.width + explicit_padding.right) / 2;
  const uint32_t shift = vertical > cap ? vertical - cap : 0;
  size.padding.top = vertical - shift;
  size.padding.bottom = vertical + shift;
}

Coordinate Coordinate::convert(Space to, const Size& size) const {
  if (to == space) return *this;
  const Padding& p = size.padding;
  double sx = x;
  double sy = y;
  if (space == Space::terminal) {
    sx = x + p.left;
    sy = y + p.top;
  } else if (space == Space::grid) {
    sx = static_cast<double>(column) * size.cell.width + p.left;
    sy = static_cast<double>(row) * size.cell.height + p.top;
  }
  switch (to) {
    case Space::surface: return surface(sx, sy);
    case Space::terminal: return terminal(sx - p.left, sy - p.top);
    case Space::grid:
      return grid(cell_index(sx - p.left, size.cell.width, cells_in(size.screen.width, p.left, p.right, size.cell.width)),
                  cell_index(sy - p.top, size.cell.height, cells_in(size.screen.height, p.top, p.bottom, size.cell.height)));
  }
  return *this;
}

}  // namespace halvane::renderer::size
