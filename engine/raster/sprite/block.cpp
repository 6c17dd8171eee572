// Block elements: halves, eighths, quadrants and the three shades, with hard
// pixel edges so block graphics tile without seams.
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::block {

namespace {

using namespace common::fraction;

enum class Side { upper, lower, left, right };

// Rounds the fraction f of the cell height or width to whole pixels and anchors that strip to the
// given side. With a height of 17, the lower 3/8 is 6.375, so 6 rows are filled, from y 11 to 17.
void part(const Metrics& m, Canvas& c, Side side, double f) {
  const int64_t W = m.cell_width, H = m.cell_height;
  const bool vertical = side == Side::upper || side == Side::lower;
  const int64_t n = round_i32(double(vertical ? H : W) * f);
  // A strip that rounds to zero, or a cell with no extent on the other axis, draws nothing.
  if (n == 0 || (vertical ? W : H) == 0) return;
  switch (side) {
    case Side::upper: c.box(0, 0, W, n); break;
    case Side::lower: c.box(0, H - n, W, H); break;
    case Side::left: c.box(0, 0, n, H); break;
    case Side::right: c.box(W - n, 0, W, H); break;
  }
}

enum Quarter { UL = 1, UR = 2, LL = 4, LR = 8 };

// q is a bit mask, so any combination of corners is one value and each set bit fills its own
// quadrant.
void quarters(const Metrics& m, Canvas& c, int q) {
  if (q & UL) common::fill(m, c, zero, half, zero, half);
  if (q & UR) common::fill(m, c, half, full, zero, half);
  if (q & LL) common::fill(m, c, zero, half, half, full);
  if (q & LR) common::fill(m, c, half, full, half, full);
}

}  // namespace

HALVANE_SPRITE_DRAW_FN(draw2580_259F) {
  (void)width, (void)height;
  const Metrics& m = metrics;
  Canvas& c = canvas;
  const uint32_t cp = codepoint;
  // The lower eighths grow with the code point while the left ones shrink: 0x2583 fills 3/8 from
  // the bottom, 0x2589 fills 7/8 from the left and 0x258F 1/8.
  if (cp == 0x2580) part(m, c, Side::upper, half);
  else if (cp >= 0x2581 && cp <= 0x2587) part(m, c, Side::lower, (cp - 0x2580) / 8.0);
  else if (cp == 0x2588) c.box(0, 0, m.cell_width, m.cell_height);
  else if (cp >= 0x2589 && cp <= 0x258F) part(m, c, Side::left, (8 - (cp - 0x2588)) / 8.0);
  else if (cp == 0x2590) part(m, c, Side::right, half);
  else if (cp == 0x2591) c.box(0, 0, m.cell_width, m.cell_height, 64);
  else if (cp == 0x2592) c.box(0, 0, m.cell_width, m.cell_height, 128);
  else if (cp == 0x2593) c.box(0, 0, m.cell_width, m.cell_height, 192);
  else if (cp == 0x2594) part(m, c, Side::upper, one_eighth);
  else if (cp == 0x2595) part(m, c, Side::right, one_eighth);
  else {
    // Indexed by the offset from 0x2596, so the order must follow the code points: 0x2599 is entry
    // 3, all corners but the upper right.
    static constexpr int kQuarters[] = {LL, LR, UL, UL | LL | LR, UL | LR, UL | UR | LL, UL | UR | LR, UR, UR | LL,
                                        UR | LL | LR};
    // The range test keeps the index within the ten entries; other code points draw nothing.
    if (cp >= 0x2596 && cp <= 0x259F) quarters(m, c, kQuarters[cp - 0x2596]);
  }
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::block
