// Symbols for legacy computing, U+1FB00 to U+1FB97: sextants, smooth-mosaic
// wedges, triangular quarters, eighth bars and blocks, medium shades and
// checker boards. Rectangles are whole pixels; slanted edges go through the
// rasteriser.
#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::symbols_for_legacy_computing {

namespace {

using namespace common::fraction;

// A closed polygon from cell points, filled opaque.
Error polygon(Canvas& c, std::span<const Point> points, uint8_t value = 255) {
  // A polygon of n points takes n + 2 nodes: a move, n - 1 lines, a close and a final move. Eight
  // nodes therefore allow six points at most, and points[0] requires at least one. The callers
  // here pass three to five.
  PathNode nodes[8];
  size_t n = 0;
  const Point first = c.pt(points[0].x, points[0].y);
  nodes[n++] = PathNode::move(first);
  for (size_t i = 1; i < points.size(); ++i) nodes[n++] = PathNode::line(c.pt(points[i].x, points[i].y));
  nodes[n++] = PathNode::close();
  nodes[n++] = PathNode::move(first);
  return c.fill_path(std::span<const PathNode>(nodes, n), value);
}

}  // namespace

// Turns a drawn figure into a cut-out. It must follow the drawing, since it inverts the pixels
// already there; the clip then keeps the inverted padding round the cell out of the glyph.
void negative(Canvas& canvas) {
  canvas.invert();
  canvas.clip_to_cell();
}

HALVANE_SPRITE_DRAW_FN(draw1FB00_1FB3B) {
  (void)width, (void)height;
  const uint32_t i = codepoint - 0x1FB00;
  // p is a six-bit mask of the filled sextants. Adding i / 20 steps over 21 and 42, the full left
  // and right columns, which have no place in this range: i 19 gives 20, i 20 gives 22, i 39 gives
  // 41 and i 40 gives 43.
  const uint32_t p = i + 1 + i / 20;
  static constexpr double kCols[2][2] = {{zero, half}, {half, full}};
  static constexpr double kRows[3][2] = {{zero, one_third}, {one_third, two_thirds}, {two_thirds, full}};
  // Bit k stands for column k % 2 and row k / 2, so bit 3 is the right half of the middle third.
  for (uint32_t k = 0; k < 6; ++k)
    if ((p >> k) & 1)
      common::fill(metrics, canvas, kCols[k % 2][0], kCols[k % 2][1], kRows[k / 2][0], kRows[k / 2][1]);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FB3C_1FB67) {
  (void)width, (void)height;
  // Each wedge as its points on the cell boundary, in path order.
  static constexpr const char* kWedges[44] = {
      "234",  "235",   "134",  "135",  "034",  "13589", "1358", "23589", "2358", "3589", "2357",
      "456",  "356",   "457",  "357",  "458",  "03579", "0357", "03569", "0356", "0359", "1356",
      "02458", "0258", "01458", "0158", "0458", "019",  "018",  "029",   "028",  "039",  "0278",
      "03468", "0368", "03478", "0378", "0348", "789",  "078",  "689",   "068",  "589",  "0168"};
  const double w = metrics.cell_width, h = metrics.cell_height;
  // The digits in kWedges index this table, which runs from the upper left corner down the left
  // side, along the bottom, up the right side and back to the top centre. "234" is thus the
  // triangle (0, 2h/3), (0, h), (w/2, h). Reordering the points would change every wedge.
  const Point kPoints[10] = {{0, 0},      {0, h * 0.3333333333333333}, {0, h * 0.6666666666666666},
                             {0, h},      {w / 2, h},                  {w, h},
                             {w, h * 0.6666666666666666}, {w, h * 0.3333333333333333}, {w, 0},
                             {w / 2, 0}};
  const uint32_t i = codepoint - 0x1FB3C;
  // i is unsigned, so a codepoint below the range wraps to a large number and is turned away by
  // the same test.
  if (i >= 44) return Error::None;
  // Five slots match the longest strings in kWedges; a longer string needs a larger array here and
  // must still fit the node limit in polygon.
  Point pts[5];
  size_t n = 0;
  for (const char* d = kWedges[i]; *d != 0; ++d) pts[n++] = kPoints[*d - '0'];
  return polygon(canvas, std::span<const Point>(pts, n));
}

Error edge_triangle(uint32_t w, uint32_t h, Canvas& canvas, Edge edge) {
  const double W = w, H = h;
  // The apex is rounded to a whole pixel, halves away from zero, so a width of 9 puts it at x 5.
  // The four edges share this apex, which lets triangles drawn for different edges meet without a
  // seam.
  const Point C{double(round_i32(W / 2)), double(round_i32(H / 2))};
  Point pts[3] = {C, {}, {}};
  switch (edge) {
    case Edge::left: pts[1] = {0, 0}, pts[2] = {0, H}; break;
    case Edge::top: pts[1] = {W, 0}, pts[2] = {0, 0}; break;
    case Edge::right: pts[1] = {W, H}, pts[2] = {W, 0}; break;
    case Edge::bottom: pts[1] = {0, H}, pts[2] = {W, H}; break;
  }
  return polygon(canvas, pts);
}

HALVANE_SPRITE_DRAW_FN(draw1FB68_1FB6F) {
  (void)width, (void)height;
  const uint32_t i = codepoint - 0x1FB68;
  static constexpr Edge kEdges[4] = {Edge::left, Edge::top, Edge::right, Edge::bottom};
  // Both halves of the range use the same four edges. 0x1FB6C is the left triangle itself, while
  // 0x1FB68 draws that triangle and inverts it, leaving the other three quarters.
  const Error e = edge_triangle(metrics.cell_width, metrics.cell_height, canvas, kEdges[i % 4]);
  if (e != Error::None) return e;
  if (i < 4) negative(canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FB70_1FB75) {
  (void)width, (void)height;
  const double k = codepoint - 0x1FB70;
  // The bars begin at the second eighth: k 0 covers 1/8 to 2/8 and k 5 covers 6/8 to 7/8, so
  // neither outer eighth belongs to this range.
  common::fill(metrics, canvas, (k + 1) / 8, (k + 2) / 8, zero, full);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FB76_1FB7B) {
  (void)width, (void)height;
  const double k = codepoint - 0x1FB76;
  common::fill(metrics, canvas, zero, full, (k + 1) / 8, (k + 2) / 8);
  return Error::None;
}

// Fills alternate squares on a grid four columns wide. Parity 0 includes the upper left square and
// parity 1 fills exactly the squares that parity 0 leaves.
void checkerboard_fill(const Metrics& m, Canvas& c, uint32_t parity) {
  const uint64_t w = m.cell_width, h = m.cell_height;
  // The row count follows the cell's shape to keep the squares nearly square: 8 by 16 gives 8 rows
  // of 2 pixels.
  const double rows = std::round(double(h) / double(w) * 4);
  // A very flat cell rounds to no rows and is left empty, which also keeps n from being a zero
  // divisor below.
  if (!(rows >= 1)) return;
  const uint64_t n = uint64_t(rows);
  // Neighbouring columns share an edge, so uneven widths leave no gap: a width of 10 gives 0, 2,
  // 5, 7, 10.
  const uint64_t cols[5] = {0, w >> 2, w >> 1, (w * 3) >> 2, w};
  for (uint64_t r = 0; r < n; ++r) {
    // Each edge is computed from the row number, not by adding up a rounded height, so the last
    // row ends exactly at h. A height of 17 in 7 rows gives 0, 2, 4, 7, 9, 12, 14, 17.
    const int64_t y0 = int64_t(r * h / n), y1 = int64_t((r + 1) * h / n);
    for (uint64_t col = 0; col < 4; ++col)
      if ((col + r + parity) % 2 == 0) c.box(int64_t(cols[col]), y0, int64_t(cols[col + 1]), y1);
  }
}

HALVANE_SPRITE_DRAW_FN(draw1FB7C_1FB97) {
  const int64_t w = metrics.cell_width, h = metrics.cell_height;
  const int64_t ew = round_i32(w / 8.0), eh = round_i32(h / 8.0);
  auto rh = [&](double f) { return int64_t(round_i32(double(h) * f)); };
  auto rw = [&](double f) { return int64_t(round_i32(double(w) * f)); };
  Canvas& c = canvas;
  switch (codepoint) {
    case 0x1FB7C: c.box(0, 0, ew, h), c.box(0, h - eh, w, h); break;
    case 0x1FB7D: c.box(0, 0, ew, h), c.box(0, 0, w, eh); break;
    case 0x1FB7E: c.box(w - ew, 0, w, h), c.box(0, 0, w, eh); break;
    case 0x1FB7F: c.box(w - ew, 0, w, h), c.box(0, h - eh, w, h); break;
    case 0x1FB80: c.box(0, 0, w, eh), c.box(0, h - eh, w, h); break;
    case 0x1FB81:
      // Of the eight bands, the first, third, fifth and eighth are filled.
      common::fill(metrics, c, zero, full, zero, one_eighth);
      common::fill(metrics, c, zero, full, one_quarter, three_eighths);
      common::fill(metrics, c, zero, full, half, five_eighths);
      common::fill(metrics, c, zero, full, seven_eighths, full);
      break;
    case 0x1FB82: c.box(0, 0, w, rh(0.25)); break;
    case 0x1FB83: c.box(0, 0, w, rh(0.375)); break;
    case 0x1FB84: c.box(0, 0, w, rh(0.625)); break;
    case 0x1FB85: c.box(0, 0, w, rh(0.75)); break;
    case 0x1FB86: c.box(0, 0, w, rh(0.875)); break;
    // The right-hand blocks round their width first and subtract it from w, so they end exactly at
    // the cell edge. At width 10 a quarter rounds from 2.5 to 3 and covers 7 to 10.
    case 0x1FB87: c.box(w - rw(0.25), 0, w, h); break;
    case 0x1FB88: c.box(w - rw(0.375), 0, w, h); break;
    case 0x1FB89: c.box(w - rw(0.625), 0, w, h); break;
    case 0x1FB8A: c.box(w - rw(0.75), 0, w, h); break;
    case 0x1FB8B: c.box(w - rw(0.875), 0, w, h); break;
    case 0x1FB8C: c.box(0, 0, rw(0.5), h, 128); break;
    case 0x1FB8D: c.box(w - rw(0.5), 0, w, h, 128); break;
    case 0x1FB8E: c.box(0, 0, w, rh(0.5), 128); break;
    case 0x1FB8F: c.box(0, h - rh(0.5), w, h, 128); break;
    case 0x1FB90: c.box(0, 0, w, h, 128); break;
    // The shade at value 128 goes down over the whole cell first, then the opaque half over it.
    case 0x1FB91: c.box(0, 0, w, h, 128), c.box(0, 0, w, rh(0.5)); break;
    case 0x1FB92: c.box(0, 0, w, h, 128), c.box(0, h - rh(0.5), w, h); break;
    case 0x1FB93: break;
    case 0x1FB94: c.box(0, 0, w, h, 128), c.box(w - rw(0.5), 0, w, h); break;
    case 0x1FB95: checkerboard_fill(metrics, c, 0); break;
    case 0x1FB96: checkerboard_fill(metrics, c, 1); break;
    case 0x1FB97: {
      // These bars use the drawn width and height, not the cell metrics as the cases above do. At
      // height 18 they cover rows 4 to 9 and 13 to 18.
      const int64_t W = width, H = height;
      c.box(0, H / 4, W, H / 2);
      c.box(0, (3 * H) / 4, W, H);
      break;
    }
    default: break;
  }
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::symbols_for_legacy_computing
