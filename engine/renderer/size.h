// A surface's geometry as the renderer sees it: the same record the I/O side
// keeps, the padding balancing of `window-padding-balance`, and points in
// surface, terminal and grid space.
#pragma once

#include <cstdint>

#include "config/enums.h"
#include "termio/size.h"

namespace halvane::renderer::size {

using Size = termio::Size;
using Padding = termio::Padding;
using GridSize = termio::GridSize;

// Rewrites `size.padding` so the grid sits centred (mode "equal") or near the
// top (mode "true") with the cells that fit inside `explicit_padding`. The
// surface calls it only when the mode is not "false".
void balance_padding(Size& size, const Padding& explicit_padding, config::WindowPaddingBalance mode);

struct Coordinate {
  enum class Space : uint8_t { surface, terminal, grid };

  Space space = Space::surface;
  // Pixels, for surface and terminal points.
  double x = 0;
  double y = 0;
  // Cell, for grid points.
  uint16_t column = 0;
  uint16_t row = 0;

  static Coordinate surface(double x, double y) { return {Space::surface, x, y, 0, 0}; }
  static Coordinate terminal(double x, double y) { return {Space::terminal, x, y, 0, 0}; }
  static Coordinate grid(uint16_t column, uint16_t row) { return {Space::grid, 0, 0, column, row}; }

  // The same point in `to`. Grid targets clamp to the last cell; a point in
  // the padding maps to the nearest edge cell.
  Coordinate convert(Space to, const Size& size) const;

  bool operator==(const Coordinate&) const = default;
};

}  // namespace halvane::renderer::size
