// The grid metrics a sprite is drawn from, and the saturating arithmetic its
// sizes use. The font grid fills one of these from its own metrics.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace halvane::font::sprite {

struct Metrics {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t underline_position = 0;  // top row, from the top of the cell
  uint32_t underline_thickness = 0;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 0;
  int32_t overline_position = 0;  // negative above the cell
  uint32_t overline_thickness = 0;
  uint32_t box_thickness = 0;  // a light box-drawing line
  uint32_t cursor_thickness = 0;
};

// Sizes never wrap: differences stop at 0, sums at the 32-bit maximum.
inline uint32_t sat_sub(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }
inline uint32_t sat_add(uint32_t a, uint32_t b) {
  const uint64_t s = uint64_t(a) + b;
  return s > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(s);
}
inline uint32_t sat_mul(uint32_t a, uint32_t b) {
  const uint64_t p = uint64_t(a) * b;
  return p > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(p);
}

// Nearest integer, halves away from zero, as a signed 32-bit value (clamped).
inline int32_t round_i32(double v) {
  const double r = std::round(v);
  if (!(r > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (r > 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

// Line weights of box drawing and its relatives.
namespace thickness {
inline uint32_t super_light(const Metrics& m) { return m.box_thickness / 2 > 1 ? m.box_thickness / 2 : 1; }
inline uint32_t light(const Metrics& m) { return m.box_thickness; }
inline uint32_t heavy(const Metrics& m) { return sat_mul(m.box_thickness, 2); }
}  // namespace thickness

}  // namespace halvane::font::sprite
