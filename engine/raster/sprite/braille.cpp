// Braille patterns: eight square dots laid out in integers so that every dot
// has the same size and the gaps are spread evenly.
#include <algorithm>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::braille {

HALVANE_SPRITE_DRAW_FN(draw2800_28FF) {
  (void)metrics;
  const int64_t W = width, H = height;
  int64_t x_spacing = W / 4, y_spacing = H / 8;
  int64_t d = std::min(x_spacing, y_spacing);
  int64_t x_margin = W / 8, y_margin = H / 16;
  int64_t x_left = W - 2 * x_margin - x_spacing - 2 * d;
  int64_t y_left = H - 2 * y_margin - 3 * y_spacing - 4 * d;
  if (x_left >= 2 && y_left >= 4 && d == 0) d = 1, x_left -= 2, y_left -= 4;
  if (x_left >= 2 && x_margin == 0) x_margin = 1, x_left -= 2;
  if (y_left >= 2 && y_margin == 0) y_margin = 1, y_left -= 2;
  if (x_left >= 1) x_spacing += 1, x_left -= 1;
  if (y_left >= 3) y_spacing += 1, y_left -= 3;
  if (x_left >= 2) x_margin += 1, x_left -= 2;
  if (y_left >= 2) y_margin += 1, y_left -= 2;
  if (x_left >= 2 && y_left >= 4) d += 1;
  if (d <= 0) return Error::None;

  const int64_t col[2] = {x_margin, x_margin + d + x_spacing};
  auto row = [&](int r) { return y_margin + r * (d + y_spacing); };
  // Dot number (1-based) to its column and row.
  struct Dot {
    int bit, col, row;
  };
  static constexpr Dot kDots[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {6, 0, 3},
                                  {3, 1, 0}, {4, 1, 1}, {5, 1, 2}, {7, 1, 3}};
  for (const Dot& dot : kDots) {
    if (!((codepoint >> dot.bit) & 1)) continue;
    const int64_t x = col[dot.col], y = row(dot.row);
    canvas.box(x, y, x + d, y + d);
  }
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::braille
