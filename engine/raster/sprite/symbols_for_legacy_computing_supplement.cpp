// Symbols for legacy computing supplement: octants, separated quadrants and
// sextants, sixteenths, box-drawing corner pieces, and the pieces of large
// circles and ellipses that span several cells.
#include <algorithm>
#include <array>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::symbols_for_legacy_computing_supplement {

namespace {

using namespace common::fraction;

// Every octant pattern but those the block leaves to other characters, ascending.
constexpr std::array<uint8_t, 230> kOctants = [] {
  // The 26 patterns here leave 256 - 26 = 230 entries, and that count must match the array size.
  // One pattern fewer would write past the end and fail constant evaluation; one more would leave
  // a zero entry that draws nothing.
  constexpr uint8_t skipped[] = {0,   1,   2,   3,   5,   10,  15,  20,  40,  63,  64,  80,  85,
                                 90,  95,  128, 160, 165, 170, 175, 192, 240, 245, 250, 252, 255};
  std::array<uint8_t, 230> t{};
  size_t n = 0;
  for (int p = 0; p < 256; ++p) {
    bool skip = false;
    for (uint8_t s : skipped) skip = skip || s == p;
    // Order matters because callers index by distance from the first codepoint: with 0 to 3 and 5
    // skipped, entries 0, 1 and 2 hold 4, 6 and 7.
    if (!skip) t[n++] = uint8_t(p);
  }
  return t;
}();

// A block between two ranges given in either order; empty ranges draw nothing.
void block(Canvas& c, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  // Tiny cells make the callers' sizes negative: W = 2 gives a left column from 1 to 0, which is
  // drawn here as 0 to 1.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  if (x1 > x0 && y1 > y0) c.box(x0, y0, x1, y1);
}

// Column edges for the separated shapes: a margin of g at each side and a gap of 2g between the
// columns. An odd pixel goes to that gap so both columns stay equally wide: W = 11 gives g = 1, cw
// = 3 and columns 1 to 4 and 7 to 10.
struct Columns {
  int64_t g, left0, left1, right0, right1;
  explicit Columns(int64_t W) {
    g = std::max<int64_t>(1, W / 12);
    // Removing the odd pixel first leaves an even number, so the halving is exact and right1 lands
    // on W - g.
    const int64_t odd = W % 2, cw = (W - 4 * g - odd) / 2;
    left0 = g, left1 = g + cw;
    right0 = 3 * g + cw + odd, right1 = right0 + cw;
  }
};

}  // namespace

HALVANE_SPRITE_DRAW_FN(draw1CD00_1CDE5) {
  (void)width, (void)height;
  // A codepoint below the base wraps to a large unsigned value, so the single bound check below
  // covers both ends.
  const uint32_t i = codepoint - 0x1CD00;
  if (i >= kOctants.size()) return Error::None;
  const uint8_t p = kOctants[i];
  // Bit k stands for row k / 2 and column k % 2, from the top left. Pattern 6 has bits 1 and 2
  // set, so it fills the right half of the first row and the left half of the second.
  for (int k = 0; k < 8; ++k) {
    if (!((p >> k) & 1)) continue;
    const double row = k / 2;
    const bool right = k % 2 == 1;
    common::fill(metrics, canvas, right ? half : zero, right ? full : half, row / 4, (row + 1) / 4);
  }
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CC21_1CC2F) {
  (void)metrics;
  // The low hex digit is itself the mask: 1 is the upper left block alone, 15 is all four.
  const uint32_t q = codepoint % 16;
  const int64_t W = width, H = height;
  const Columns cols(W);
  // The gap comes from the width in both directions, so it looks the same across and down. A 10 by
  // 20 cell has g = 1 and ch = 8, with rows 1 to 9 and 11 to 19.
  const int64_t g = cols.g, odd = H % 2, ch = (H - 4 * g - odd) / 2;
  const int64_t top0 = g, top1 = g + ch, bottom0 = 3 * g + ch + odd, bottom1 = bottom0 + ch;
  for (uint32_t bit = 0; bit < 4; ++bit) {
    if (!((q >> bit) & 1)) continue;
    const bool right = bit % 2 == 1, lower = bit >= 2;
    block(canvas, right ? cols.right0 : cols.left0, right ? cols.right1 : cols.left1, lower ? bottom0 : top0,
          lower ? bottom1 : top1);
  }
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CE51_1CE8F) {
  (void)metrics;
  // The base is one below the first codepoint, so the offset is the six-bit mask, from 1 to 63.
  const uint32_t s = codepoint - 0x1CE50;
  const int64_t W = width, H = height;
  const Columns cols(W);
  const int64_t g = cols.g;
  // When H % 3 is 2, each gap takes one of the two spare pixels. What remains for the rows is then
  // a multiple of three or one more, so only the middle row can differ, by one pixel. With g = 1,
  // H = 20 gives rows of 4, 4, 4 and H = 19 gives 4, 5, 4.
  const int64_t gy = H % 3 == 2 ? 2 * g + 1 : 2 * g;
  const int64_t v = H - 2 * g - 2 * gy;
  // Plain division truncates toward zero: v = -2 would give r = 0 and mid = -2, where flooring
  // gives -1 and 0 and keeps the rows within a pixel of each other.
  const int64_t r = v >= 0 ? v / 3 : -((-v + 2) / 3);  // floor division
  const int64_t mid = v - 2 * r;
  const int64_t rows[3][2] = {{g, g + r}, {g + r + gy, g + r + gy + mid}, {g + r + mid + 2 * gy, g + r + mid + 2 * gy + r}};
  for (uint32_t k = 0; k < 6; ++k) {
    if (!((s >> k) & 1)) continue;
    const bool right = k % 2 == 1;
    block(canvas, right ? cols.right0 : cols.left0, right ? cols.right1 : cols.left1, rows[k / 2][0], rows[k / 2][1]);
  }
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CE90_1CEAF) {
  (void)width, (void)height;
  const uint32_t i = codepoint - 0x1CE90;
  if (i < 16) {
    // The division is done on integers before the conversion, so i = 6 is column 2, row 1.
    const double c = i % 4, r = i / 4;
    common::fill(metrics, canvas, c / 4, (c + 1) / 4, r / 4, (r + 1) / 4);
    return Error::None;
  }
  struct Rect {
    double x0, x1, y0, y1;
  };
  // The bars are a quarter cell thick and run clockwise around the border, starting at the right
  // half of the bottom edge.
  static constexpr Rect kRects[16] = {
      {half, full, three_quarters, full},  {one_quarter, full, three_quarters, full},
      {zero, three_quarters, three_quarters, full}, {zero, half, three_quarters, full},
      {zero, one_quarter, half, full},     {zero, one_quarter, one_quarter, full},
      {zero, one_quarter, zero, three_quarters},    {zero, one_quarter, zero, half},
      {zero, half, zero, one_quarter},     {zero, three_quarters, zero, one_quarter},
      {one_quarter, full, zero, one_quarter},       {half, full, zero, one_quarter},
      {three_quarters, full, zero, half},  {three_quarters, full, zero, three_quarters},
      {three_quarters, full, one_quarter, full},    {three_quarters, full, half, full},
  };
  if (i < 32) {
    const Rect& r = kRects[i - 16];
    common::fill(metrics, canvas, r.x0, r.x1, r.y0, r.y1);
  }
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CC1B_1CC1E) {
  const int64_t W = width, H = height, t = metrics.box_thickness;
  auto bar = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    if (t > 0) canvas.box(x0, y0, x1, y1);
  };
  switch (codepoint) {
    case 0x1CC1B:
      box::lines_char(metrics, canvas, box::Lines{0x44});
      // A one-pixel-high cell has no upper half: H / 2 is 0 and the box would be empty. The lower
      // half needs no such check, since H / 2 to H still holds a row.
      if (H >= 2) bar(W - t, W, 0, H / 2);
      break;
    case 0x1CC1C:
      box::lines_char(metrics, canvas, box::Lines{0x44});
      bar(W - t, W, H / 2, H);
      break;
    case 0x1CC1D:
      bar(0, W, 0, t);
      if (H >= 2) bar(0, t, 0, H / 2);
      break;
    case 0x1CC1E:
      bar(0, W, H - t, H);
      bar(0, t, H / 2, H);
      break;
    default: break;
  }
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CE16_1CE19) {
  const int64_t W = width, H = height, t = metrics.box_thickness;
  auto bar = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    if (t > 0) canvas.box(x0, y0, x1, y1);
  };
  box::lines_char(metrics, canvas, box::Lines{0x11});
  switch (codepoint) {
    case 0x1CE16: bar(W / 2, W, 0, t); break;
    case 0x1CE17: bar(W / 2, W, H - t, H); break;
    case 0x1CE18:
      // Only the left half can be empty, when W is 1; the right half then takes the single column.
      if (W >= 2) bar(0, W / 2, 0, t);
      break;
    case 0x1CE19:
      if (W >= 2) bar(0, W / 2, H - t, H);
      break;
    default: break;
  }
  return Error::None;
}

// Strokes one quarter of an ellipse with radii of A by B cells, as seen from the cell X columns
// and Y rows from the ellipse's top left corner. The whole quarter is traced each time, so the
// clip must come first to keep neighbouring parts out of this cell.
Error circle_piece(Canvas& canvas, uint32_t W, uint32_t H, const Metrics& metrics, Quarter quarter, double X, double Y,
                   double A, double B) {
  canvas.clip_to_cell();
  // The path is inset by half the thickness so that the stroke's outer edge touches the ellipse's
  // bounds. k is the usual control point fraction for drawing a quarter circle as one cubic.
  const double a = A * W, b = B * H, k = 0.5522847498307935, t = metrics.box_thickness, ht = t / 2;
  Point p[4];
  switch (quarter) {
    case Quarter::upper_left: p[0] = {a, ht}, p[1] = {a - k * a, ht}, p[2] = {ht, b - k * b}, p[3] = {ht, b}; break;
    case Quarter::upper_right:
      p[0] = {a, ht}, p[1] = {a + k * a, ht}, p[2] = {2 * a - ht, b - k * b}, p[3] = {2 * a - ht, b};
      break;
    case Quarter::lower_left:
      p[0] = {ht, b}, p[1] = {ht, b + k * b}, p[2] = {a - k * a, 2 * b - ht}, p[3] = {a, 2 * b - ht};
      break;
    case Quarter::lower_right:
      p[0] = {2 * a - ht, b}, p[1] = {2 * a - ht, b + k * b}, p[2] = {a + k * a, 2 * b - ht}, p[3] = {a, 2 * b - ht};
      break;
  }
  // Moves the arc into this cell's coordinates. With W = 10, A = 2 and X = 1, the top of the arc
  // at x = 20 lands at 10, the cell's right edge.
  const double ox = X * W, oy = Y * H;
  for (Point& q : p) q = canvas.pt(q.x - ox, q.y - oy);
  const PathNode nodes[] = {PathNode::move(p[0]), PathNode::curve(p[1], p[2], p[3])};
  return canvas.stroke_path(nodes, Canvas::line_options(t));
}

HALVANE_SPRITE_DRAW_FN(draw1CC30_1CC3F) {
  struct Piece {
    Quarter q;
    double X, Y, AB;
  };
  using Q = Quarter;
  // Read as a four by four grid, row by row: the twelve outer cells form a circle of radius 2, and
  // the four inner ones form a circle of radius 1 with X and Y counted from its own corner.
  static constexpr Piece kPieces[16] = {
      {Q::upper_left, 0, 0, 2},  {Q::upper_left, 1, 0, 2},  {Q::upper_right, 2, 0, 2}, {Q::upper_right, 3, 0, 2},
      {Q::upper_left, 0, 1, 2},  {Q::upper_left, 0, 0, 1},  {Q::upper_right, 1, 0, 1}, {Q::upper_right, 3, 1, 2},
      {Q::lower_left, 0, 2, 2},  {Q::lower_left, 0, 1, 1},  {Q::lower_right, 1, 1, 1}, {Q::lower_right, 3, 2, 2},
      {Q::lower_left, 0, 3, 2},  {Q::lower_left, 1, 3, 2},  {Q::lower_right, 2, 3, 2}, {Q::lower_right, 3, 3, 2},
  };
  const uint32_t i = codepoint - 0x1CC30;
  if (i >= 16) return Error::None;
  const Piece& p = kPieces[i];
  return circle_piece(canvas, width, height, metrics, p.q, p.X, p.Y, p.AB, p.AB);
}

HALVANE_SPRITE_DRAW_FN(draw1CE0B) {
  (void)codepoint;
  // The ellipse is two cells wide and one high, so its centre lies on this cell's right edge; both
  // arcs meet at half height on the left.
  const Error e = circle_piece(canvas, width, height, metrics, Quarter::upper_left, 0, 0, 1, 0.5);
  if (e != Error::None) return e;
  return circle_piece(canvas, width, height, metrics, Quarter::lower_left, 0, 0, 1, 0.5);
}

HALVANE_SPRITE_DRAW_FN(draw1CE0C) {
  (void)codepoint;
  // X = 1 selects the right half of the same ellipse, putting the centre on this cell's left edge.
  const Error e = circle_piece(canvas, width, height, metrics, Quarter::upper_right, 1, 0, 1, 0.5);
  if (e != Error::None) return e;
  return circle_piece(canvas, width, height, metrics, Quarter::lower_right, 1, 0, 1, 0.5);
}

HALVANE_SPRITE_DRAW_FN(draw1CE00) {
  (void)codepoint, (void)width, (void)height;
  namespace legacy = symbols_for_legacy_computing;
  legacy::circle(metrics, canvas, legacy::Position::left);
  legacy::circle(metrics, canvas, legacy::Position::right);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1CE01) {
  (void)codepoint, (void)width, (void)height;
  namespace legacy = symbols_for_legacy_computing;
  legacy::circle(metrics, canvas, legacy::Position::top);
  legacy::circle(metrics, canvas, legacy::Position::bottom);
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::symbols_for_legacy_computing_supplement
