#pragma once
// The rows of pixels a change touches. A frame redraws and hands over only
// these rows, at the whole width: what changes in a terminal is mostly whole
// rows (a scroll, a line of output) or one cell of one row (an echoed key),
// and a band keeps drawing, reading back and painting proportional to it.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace halvane::renderer {

struct Damage {
  // Pixel rows [top, bottom); nothing when top >= bottom.
  int32_t top = 0, bottom = 0;

  static constexpr Damage everything() {
    return {std::numeric_limits<int32_t>::min() / 2, std::numeric_limits<int32_t>::max() / 2};
  }

  bool empty() const { return top >= bottom; }
  void add(int32_t from, int32_t to) {
    if (from >= to) return;
    if (empty()) {
      top = from;
      bottom = to;
      return;
    }
    top = std::min(top, from);
    bottom = std::max(bottom, to);
  }
  void add(const Damage& other) { add(other.top, other.bottom); }
  Damage moved(int32_t by) const { return empty() ? Damage{} : Damage{top + by, bottom + by}; }
  // Within rows [0, height).
  Damage within(int32_t height) const {
    const Damage d{std::max(top, 0), std::min(bottom, height)};
    return d.empty() ? Damage{} : d;
  }
  bool covers(int32_t height) const { return top <= 0 && bottom >= height; }
  bool operator==(const Damage&) const = default;
};

}  // namespace halvane::renderer
