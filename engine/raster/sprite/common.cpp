#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::common {

void fill(const Metrics& m, Canvas& canvas, double x0, double x1, double y0, double y1) {
  const double W = m.cell_width, H = m.cell_height;
  // The start edge is rounded from the far side, so a fill ending at a
  // fraction and one starting there meet without a gap.
  auto start = [](double f, double s) { return int64_t(round_i32(s)) - round_i32((1 - f) * s); };
  auto end = [](double f, double s) { return int64_t(round_i32(f * s)); };
  const int64_t a = start(x0, W), b = end(x1, W), c = start(y0, H), e = end(y1, H);
  const int64_t left = std::min(a, b), right = std::max(a, b), top = std::min(c, e), bottom = std::max(c, e);
  if (right > left && bottom > top) canvas.box(left, top, right, bottom);
}

void hline_middle(const Metrics& m, Canvas& canvas) {
  const uint32_t t = thickness::light(m);
  if (t == 0 || m.cell_width == 0) return;
  const uint32_t y = sat_sub(m.cell_height, t) / 2;
  canvas.box(0, y, m.cell_width, int64_t(y) + t);
}

void vline_middle(const Metrics& m, Canvas& canvas) {
  const uint32_t t = thickness::light(m);
  if (t == 0 || m.cell_height == 0) return;
  const uint32_t x = sat_sub(m.cell_width, t) / 2;
  canvas.box(x, 0, int64_t(x) + t, m.cell_height);
}

}  // namespace halvane::font::sprite::draw::common
