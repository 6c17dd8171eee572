/*
 * Rounds a box's edges to device pixels, then widens them outward to whole widget pixels, each
 * axis on its own.
 */
#include "host/device_place.h"

#include <algorithm>
#include <cmath>

namespace kavel::host {

// Division truncates towards zero, so negatives round by hand: -21 over 2 gives -(22 / 2) = -11.
// `b` must be positive.
int floor_div(long a, int b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }

namespace {
// One axis: the box from `at` for `size` widget pixels.
void place_axis(double at, double size, int scale, int& start, int& length, int& inner, int& inner_length) {
  const long from = std::lround(at * scale), to = std::max(from + 1, std::lround((at + size) * scale));
  start = floor_div(from, scale);
  length = floor_div(to + scale - 1, scale) - start;
  inner = int(from - long(start) * scale);
  inner_length = int(to - from);
}
}  // namespace

DevicePlace device_place(const ViewFrame& frame, int scale) {
  // A scale of 0 would divide by zero in floor_div.
  scale = std::max(scale, 1);
  DevicePlace p;
  place_axis(frame.box_x, frame.box_width, scale, p.x, p.width, p.left, p.box_width);
  place_axis(frame.box_y, frame.box_height, scale, p.y, p.height, p.top, p.box_height);
  return p;
}

}  // namespace kavel::host
