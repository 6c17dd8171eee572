// Box drawing: straight lines in three weights with every junction, dashes,
// rounded corners and diagonals. Lines and dashes are pixel rectangles placed
// by one set of band positions, so the arms of neighbouring cells meet.
#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::box {

namespace {

// Up, right, down, left as four hex digits; kS for the dashes, corners and diagonals.
constexpr uint16_t kS = 0xFFFF;
// The index is the code point minus 0x2500. lines_of casts each digit straight to Style, so the
// digits and that enum must change together. Entry 0x0C is 0x0110: light arms to the right and
// down, none up or left.
constexpr uint16_t kTable[128] = {
    0x0101, 0x0202, 0x1010, 0x2020, kS,     kS,     kS,     kS,      // 2500
    kS,     kS,     kS,     kS,     0x0110, 0x0210, 0x0120, 0x0220,  // 2508
    0x0011, 0x0012, 0x0021, 0x0022, 0x1100, 0x1200, 0x2100, 0x2200,  // 2510
    0x1001, 0x1002, 0x2001, 0x2002, 0x1110, 0x1210, 0x2110, 0x1120,  // 2518
    0x2120, 0x2210, 0x1220, 0x2220, 0x1011, 0x1012, 0x2011, 0x1021,  // 2520
    0x2021, 0x2012, 0x1022, 0x2022, 0x0111, 0x0112, 0x0211, 0x0212,  // 2528
    0x0121, 0x0122, 0x0221, 0x0222, 0x1101, 0x1102, 0x1201, 0x1202,  // 2530
    0x2101, 0x2102, 0x2201, 0x2202, 0x1111, 0x1112, 0x1211, 0x1212,  // 2538
    0x2111, 0x1121, 0x2121, 0x2112, 0x2211, 0x1122, 0x1221, 0x2212,  // 2540
    0x1222, 0x2122, 0x2221, 0x2222, kS,     kS,     kS,     kS,      // 2548
    0x0303, 0x3030, 0x0310, 0x0130, 0x0330, 0x0013, 0x0031, 0x0033,  // 2550
    0x1300, 0x3100, 0x3300, 0x1003, 0x3001, 0x3003, 0x1310, 0x3130,  // 2558
    0x3330, 0x1013, 0x3031, 0x3033, 0x0313, 0x0131, 0x0333, 0x1303,  // 2560
    0x3101, 0x3303, 0x1313, 0x3131, 0x3333, kS,     kS,     kS,      // 2568
    kS,     kS,     kS,     kS,     0x0001, 0x1000, 0x0100, 0x0010,  // 2570
    0x0002, 0x2000, 0x0200, 0x0020, 0x0201, 0x1020, 0x0102, 0x2010,  // 2578
};

// Pixel bands of the three weights around the middle of the cell, end edges exclusive. With a
// height of 20 and a thickness of 2, the light band is 9 to 11 and the heavy one 8 to 12. The
// double strokes are 7 to 9 and 11 to 13, with the light band as the gap between them.
struct Bands {
  uint32_t h_light_top, h_light_bottom, h_heavy_top, h_heavy_bottom, h_double_top, h_double_bottom;
  uint32_t v_light_left, v_light_right, v_heavy_left, v_heavy_right, v_double_left, v_double_right;

  explicit Bands(const Metrics& m) {
    const uint32_t W = m.cell_width, H = m.cell_height, t = m.box_thickness, t2 = sat_mul(t, 2);
    // When the remainder is odd, the halving leaves the spare pixel below the line: height 21 and
    // thickness 2 give 9 to 11, with 9 rows above and 10 below. The saturating subtraction gives 0
    // instead of wrapping when the line is thicker than the cell.
    h_light_top = sat_sub(H, t) / 2;
    h_light_bottom = sat_add(h_light_top, t);
    h_heavy_top = sat_sub(H, t2) / 2;
    h_heavy_bottom = sat_add(h_heavy_top, t2);
    h_double_top = sat_sub(h_light_top, t);
    h_double_bottom = sat_add(h_light_bottom, t);
    v_light_left = sat_sub(W, t) / 2;
    v_light_right = sat_add(v_light_left, t);
    v_heavy_left = sat_sub(W, t2) / 2;
    v_heavy_right = sat_add(v_heavy_left, t2);
    v_double_left = sat_sub(v_light_left, t);
    v_double_right = sat_add(v_light_right, t);
  }
};

}  // namespace

// Unpacks a table entry into its four arms. 0x251D reads 0x1210: light up, heavy right, light
// down, nothing left. Code points outside the block and kS entries give a default Lines.
Lines lines_of(uint32_t codepoint) {
  if (codepoint < 0x2500 || codepoint > 0x257F) return {};
  const uint16_t e = kTable[codepoint - 0x2500];
  if (e == kS) return {};
  return Lines::of(Style(e >> 12), Style((e >> 8) & 15), Style((e >> 4) & 15), Style(e & 15));
}

// Draws each arm from its cell edge to a joint near the middle. The horizontal arms decide how
// deep the vertical ones reach, and the other way round, so both pairs of limits are settled
// before anything is drawn. Arms may overlap, since they write the same value.
void lines_char(const Metrics& m, Canvas& c, Lines lines) {
  const Bands b(m);
  const int64_t W = m.cell_width, H = m.cell_height;
  const Style up = lines.up(), right = lines.right(), down = lines.down(), left = lines.left();
  using S = Style;

  uint32_t up_end, down_start;
  // Beside a heavy horizontal the vertical arms run to its far edge, which fills the outside of a
  // corner. In the 20-pixel example, up ends at 12 and down starts at 8.
  if (left == S::heavy || right == S::heavy) {
    up_end = b.h_heavy_bottom, down_start = b.h_heavy_top;
  } else if (left == right && up != down) {
    // With no horizontals, two unequal halves cross the light band and so overlap in the middle.
    // With equal ones on both sides, the arm stops where the light band begins, as the horizontal
    // already covers the middle. For a double line that is the inner edge of the nearer stroke, so
    // the gap stays open.
    if (left == S::none) up_end = b.h_light_bottom, down_start = b.h_light_top;
    else up_end = b.h_light_top, down_start = b.h_light_bottom;
  } else if (left == S::double_ || right == S::double_) {
    // A corner or cross with a double horizontal takes the vertical arms through both strokes: up
    // to 13 and from 7 in the example.
    up_end = b.h_double_bottom, down_start = b.h_double_top;
  } else {
    up_end = b.h_light_bottom, down_start = b.h_light_top;
  }

  uint32_t left_end, right_start;
  // The same choices with the axes swapped. For a width of 10 and a thickness of 2 the light band
  // is 4 to 6, so the right arm of 0x251C starts at 6, beside the vertical line.
  if (up == S::heavy || down == S::heavy) {
    left_end = b.v_heavy_right, right_start = b.v_heavy_left;
  } else if (up == down && left != right) {
    if (up == S::none) left_end = b.v_light_right, right_start = b.v_light_left;
    else left_end = b.v_light_left, right_start = b.v_light_right;
  } else if (up == S::double_ || down == S::double_) {
    left_end = b.v_double_right, right_start = b.v_double_left;
  } else {
    left_end = b.v_light_right, right_start = b.v_light_left;
  }

  switch (up) {
    case S::none: break;
    case S::light: c.box(b.v_light_left, 0, b.v_light_right, up_end); break;
    case S::heavy: c.box(b.v_heavy_left, 0, b.v_heavy_right, up_end); break;
    case S::double_:
      // Each stroke ends by what lies on its own side. In 0x255D, double up and left, the left
      // stroke is the inner one and stops at 9, where it meets the upper stroke of the left arm.
      // The right stroke is the outer one and runs to 13. Using up_end for both would draw across
      // the gap.
      c.box(b.v_double_left, 0, b.v_light_left, left == S::double_ ? b.h_light_top : up_end);
      c.box(b.v_light_right, 0, b.v_double_right, right == S::double_ ? b.h_light_top : up_end);
      break;
  }
  switch (right) {
    case S::none: break;
    case S::light: c.box(right_start, b.h_light_top, W, b.h_light_bottom); break;
    case S::heavy: c.box(right_start, b.h_heavy_top, W, b.h_heavy_bottom); break;
    case S::double_:
      // The upper stroke looks at the up arm and the lower at the down arm. In 0x255A, with a
      // width of 10, the upper one starts at 6 and the lower one at 2, closing the outer corner.
      c.box(up == S::double_ ? b.v_light_right : right_start, b.h_double_top, W, b.h_light_top);
      c.box(down == S::double_ ? b.v_light_right : right_start, b.h_light_bottom, W, b.h_double_bottom);
      break;
  }
  switch (down) {
    case S::none: break;
    case S::light: c.box(b.v_light_left, down_start, b.v_light_right, H); break;
    case S::heavy: c.box(b.v_heavy_left, down_start, b.v_heavy_right, H); break;
    case S::double_:
      // The mirror of the up arm: the inner stroke starts below the gap, at h_light_bottom.
      c.box(b.v_double_left, left == S::double_ ? b.h_light_bottom : down_start, b.v_light_left, H);
      c.box(b.v_light_right, right == S::double_ ? b.h_light_bottom : down_start, b.v_double_right, H);
      break;
  }
  switch (left) {
    case S::none: break;
    case S::light: c.box(0, b.h_light_top, left_end, b.h_light_bottom); break;
    case S::heavy: c.box(0, b.h_heavy_top, left_end, b.h_heavy_bottom); break;
    case S::double_:
      c.box(0, b.h_double_top, up == S::double_ ? b.v_light_left : left_end, b.h_light_top);
      c.box(0, b.h_light_bottom, down == S::double_ ? b.v_light_left : left_end, b.h_double_bottom);
      break;
  }
}

// Splits the width into equal gaps and dashes that differ by one pixel at most. A width of 20 with
// 3 dashes and a gap of 4 gives gaps of 3, leaving 11 pixels for dashes of 4, 4 and 3.
void dash_horizontal(const Metrics& m, Canvas& c, uint32_t count, uint32_t thickness, uint32_t gap) {
  const uint32_t W = m.cell_width, H = m.cell_height;
  // Below two pixels per dash there is no room for a dash and a gap each, so a plain middle line
  // stands in. Past this test the gaps take at most half the width, so the subtraction for space
  // cannot wrap.
  if (W < 2 * count) return common::hline_middle(m, c);
  const uint32_t gap_w = std::min(gap, W / (2 * count));
  const uint32_t space = W - count * gap_w;
  const uint32_t dash_w = space / count, extra = space % count;
  if (thickness == 0) return;
  const int64_t y0 = sat_sub(H, thickness) / 2;
  // Starting half a gap in splits one gap between the two cell edges, so a run of cells keeps its
  // rhythm. In the example the dashes begin at 1, 8 and 15 and leave 2 pixels at the end.
  int64_t x = gap_w / 2;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t len = dash_w + (i < extra ? 1 : 0);
    c.box(x, y0, x + len, y0 + thickness);
    x += len + gap_w;
  }
}

// Sized as in dash_horizontal, but along the height.
void dash_vertical(const Metrics& m, Canvas& c, uint32_t count, uint32_t thickness, uint32_t gap) {
  const uint32_t W = m.cell_width, H = m.cell_height;
  if (H < 2 * count) return common::vline_middle(m, c);
  const uint32_t gap_h = std::min(gap, H / (2 * count));
  const uint32_t space = H - count * gap_h;
  const uint32_t dash_h = space / count, extra = space % count;
  if (thickness == 0) return;
  const int64_t x0 = sat_sub(W, thickness) / 2;
  // The first dash touches the top edge and the last gap lies whole at the bottom, so stacked
  // cells still have one gap between dashes.
  int64_t y = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t len = dash_h + (i < extra ? 1 : 0);
    c.box(x0, y, x0 + thickness, y + len);
    y += len + gap_h;
  }
}

// Runs from the top or bottom edge along the vertical centre, bends through the middle and leaves
// at the side. For down_right in a 10 by 20 cell with thickness 2, the centre is (5, 10) and r is
// 5: straight from (5, 20) to (5, 15), then a curve to (10, 10).
Error arc(const Metrics& m, Canvas& c, Corner corner) {
  const Bands b(m);
  const double W = m.cell_width, H = m.cell_height, t = m.box_thickness;
  // The centre is taken from the light bands, not from half the cell, so the ends line up with
  // straight lines. A width of 11 with thickness 2 gives 5, not 5.5.
  const double cx = t / 2 + b.v_light_left, cy = t / 2 + b.h_light_top;
  const double r = std::min(W, H) / 2;
  const bool down = corner == Corner::down_right || corner == Corner::down_left;
  const bool rightward = corner == Corner::down_right || corner == Corner::up_right;
  const double sy = down ? 1 : -1, sx = rightward ? 1 : -1;
  const PathNode nodes[] = {
      PathNode::move(c.pt(cx, down ? H : 0)),
      PathNode::line(c.pt(cx, cy + sy * r)),
      PathNode::curve(c.pt(cx, cy + sy * r / 4), c.pt(cx + sx * r / 4, cy), c.pt(cx + sx * r, cy)),
      PathNode::line(c.pt(rightward ? W : 0, cy)),
  };
  return c.stroke_path(nodes, Canvas::line_options(t));
}

// Both ends overshoot the corners along the same slope, because the butt caps would otherwise
// leave the corners short. A 10 by 20 cell runs from (10.25, -0.5) to (-0.25, 20.5).
Error light_diagonal_upper_right_to_lower_left(const Metrics& m, Canvas& c) {
  const double W = m.cell_width, H = m.cell_height;
  const double sx = std::min(W / H, 1.0), sy = std::min(H / W, 1.0);
  return c.line({W + sx / 2, -sy / 2}, {-sx / 2, H + sy / 2}, m.box_thickness);
}

Error light_diagonal_upper_left_to_lower_right(const Metrics& m, Canvas& c) {
  const double W = m.cell_width, H = m.cell_height;
  const double sx = std::min(W / H, 1.0), sy = std::min(H / W, 1.0);
  return c.line({-sx / 2, -sy / 2}, {W + sx / 2, H + sy / 2}, m.box_thickness);
}

HALVANE_SPRITE_DRAW_FN(draw2500_257F) {
  (void)width, (void)height;
  const Metrics& m = metrics;
  Canvas& c = canvas;
  // The triple and quadruple dashes ask for gaps of at least 4 pixels; the dash functions reduce
  // that in small cells.
  const uint32_t t = m.box_thickness, t2 = sat_mul(t, 2), g = std::max(t, 4u);
  switch (codepoint) {
    case 0x2504: dash_horizontal(m, c, 3, t, g); break;
    case 0x2505: dash_horizontal(m, c, 3, t2, g); break;
    case 0x2506: dash_vertical(m, c, 3, t, g); break;
    case 0x2507: dash_vertical(m, c, 3, t2, g); break;
    case 0x2508: dash_horizontal(m, c, 4, t, g); break;
    case 0x2509: dash_horizontal(m, c, 4, t2, g); break;
    case 0x250A: dash_vertical(m, c, 4, t, g); break;
    case 0x250B: dash_vertical(m, c, 4, t2, g); break;
    case 0x254C: dash_horizontal(m, c, 2, t, t); break;
    case 0x254D: dash_horizontal(m, c, 2, t2, t2); break;
    case 0x254E: dash_vertical(m, c, 2, t, t2); break;
    case 0x254F: dash_vertical(m, c, 2, t2, t2); break;
    case 0x256D: return arc(m, c, Corner::down_right);
    case 0x256E: return arc(m, c, Corner::down_left);
    case 0x256F: return arc(m, c, Corner::up_left);
    case 0x2570: return arc(m, c, Corner::up_right);
    // A failed diagonal stays undrawn; the glyph is still reported drawn.
    case 0x2571: (void)light_diagonal_upper_right_to_lower_left(m, c); break;
    case 0x2572: (void)light_diagonal_upper_left_to_lower_right(m, c); break;
    case 0x2573:
      (void)light_diagonal_upper_right_to_lower_left(m, c);
      (void)light_diagonal_upper_left_to_lower_right(m, c);
      break;
    // The cases above cover exactly the kS entries of kTable, so a new kS entry needs a case of
    // its own.
    default: lines_char(m, c, lines_of(codepoint)); break;
  }
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::box
