// Symbols for legacy computing, U+1FB98 to U+1FBEF: hatch fills, triangular
// halves, diagonals between edge midpoints, corners and the centre, negative
// figures, thirds, and half and quarter circles against the cell edges.
#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::symbols_for_legacy_computing {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Half of n rounded up: the edge midpoints sit on whole pixels.
uint32_t half_up(uint32_t n) { return n / 2 + n % 2; }

void stroke_line(Canvas& c, const Metrics& m, Point a, Point b) { (void)c.line(a, b, m.box_thickness); }

// Points as fractions of the cell, x to the right and y downwards; they become pixels when
// multiplied by the cell size.
constexpr RefPoint kUpperLeft{0, 0}, kUpperCentre{0.5, 0}, kUpperRight{1, 0}, kMiddleLeft{0, 0.5},
    kCentre{0.5, 0.5}, kMiddleRight{1, 0.5}, kLowerLeft{0, 1}, kLowerCentre{0.5, 1}, kLowerRight{1, 1};

}  // namespace

namespace {

// 2n + 1 parallel lines a line width apart across the cell; only the part
// inside the cell reaches the glyph.
void hatch(const Metrics& m, Canvas& canvas, bool falling) {
  canvas.clip_to_cell();
  const uint32_t w = m.cell_width, t2 = sat_mul(m.box_thickness, 2);
  // n is how many pairs of line and gap fit across the cell. It is 0 when the thickness is 0 or a
  // pair is wider than the cell, and nothing is drawn then; the return also guards the division by
  // n below.
  const uint32_t n = t2 == 0 ? 0 : w / t2;
  if (n == 0) return;
  // The step is rounded to whole pixels so that the lines are evenly spaced: width 11 with
  // thickness 1 gives n 5 and a step of 2.
  const double s = std::round(double(w) / n), h = m.cell_height;
  for (int64_t i = 0; i <= 2 * int64_t(n); ++i) {
    // Each line leans across a full cell width, so the starts run from about -w to w to reach both
    // corners beside the slant. At width 10 and thickness 1, x goes from -10 to 10 in steps of 2.
    const double x = s * double(i - int64_t(n));
    if (falling) stroke_line(canvas, m, {x, 0}, {x + w, h});
    else stroke_line(canvas, m, {x + w, 0}, {x, h});
  }
}

}  // namespace

HALVANE_SPRITE_DRAW_FN(draw1FB98) {
  (void)codepoint, (void)width, (void)height;
  hatch(metrics, canvas, true);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FB99) {
  (void)codepoint, (void)width, (void)height;
  hatch(metrics, canvas, false);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FB9A_1FB9F) {
  (void)width, (void)height;
  const uint32_t w = metrics.cell_width, h = metrics.cell_height;
  // Two opposite edge triangles make each of these figures: top and bottom for 0x1FB9A, left and
  // right for 0x1FB9B. They touch at the rounded centre that edge_triangle computes.
  if (codepoint == 0x1FB9A || codepoint == 0x1FB9B) {
    const bool across = codepoint == 0x1FB9A;
    const Error e = edge_triangle(w, h, canvas, across ? Edge::top : Edge::left);
    if (e != Error::None) return e;
    return edge_triangle(w, h, canvas, across ? Edge::bottom : Edge::right);
  }
  const double W = w, H = h;
  Point p[3];
  // Each case takes three of the four cell corners, so the triangle covers half the cell along a
  // diagonal; the default is 0x1FB9F.
  switch (codepoint) {
    case 0x1FB9C: p[0] = {0, 0}, p[1] = {0, H}, p[2] = {W, 0}; break;
    case 0x1FB9D: p[0] = {0, 0}, p[1] = {W, H}, p[2] = {W, 0}; break;
    case 0x1FB9E: p[0] = {0, H}, p[1] = {W, H}, p[2] = {W, 0}; break;
    default: p[0] = {0, 0}, p[1] = {0, H}, p[2] = {W, H}; break;
  }
  const Point first = canvas.pt(p[0].x, p[0].y);
  const PathNode nodes[] = {PathNode::move(first), PathNode::line(canvas.pt(p[1].x, p[1].y)),
                            PathNode::line(canvas.pt(p[2].x, p[2].y)), PathNode::close(), PathNode::move(first)};
  // These halves are filled at value 128, a medium shade, where the edge triangles above are
  // opaque.
  return canvas.fill_path(nodes, 128);
}

// Each bit in corners draws one line that cuts off that corner, joining the midpoints of the two
// edges that meet there. With all four bits set the lines close into a diamond. Midpoints are
// rounded up to whole pixels, so lines for neighbouring corners share an end point: a width of 9
// puts the top and bottom ones at x 5.
void corner_diagonal_lines(const Metrics& m, Canvas& c, uint8_t corners) {
  const double cx = half_up(m.cell_width), cy = half_up(m.cell_height);
  const double w = m.cell_width, h = m.cell_height;
  const Point U{cx, 0}, D{cx, h}, L{0, cy}, R{w, cy};
  if (corners & upper_left) stroke_line(c, m, U, L);
  if (corners & upper_right) stroke_line(c, m, U, R);
  if (corners & lower_left) stroke_line(c, m, D, L);
  if (corners & lower_right) stroke_line(c, m, D, R);
}

HALVANE_SPRITE_DRAW_FN(draw1FBA0_1FBAE) {
  (void)width, (void)height;
  // Entries stand in codepoint order from 0x1FBA0; the index is the offset into the range, so the
  // order must not change.
  static constexpr uint8_t kLines[15] = {
      upper_left,
      upper_right,
      lower_left,
      lower_right,
      upper_left | lower_left,
      upper_right | lower_right,
      lower_left | lower_right,
      upper_left | upper_right,
      upper_left | lower_right,
      upper_right | lower_left,
      upper_right | lower_left | lower_right,
      upper_left | lower_left | lower_right,
      upper_left | upper_right | lower_right,
      upper_left | upper_right | lower_left,
      upper_left | upper_right | lower_left | lower_right,
  };
  const uint32_t i = codepoint - 0x1FBA0;
  if (i < 15) corner_diagonal_lines(metrics, canvas, kLines[i]);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBAF) {
  (void)codepoint, (void)width, (void)height;
  box::lines_char(metrics, canvas, box::Lines{0x66});
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBBD) {
  (void)codepoint, (void)width, (void)height;
  (void)box::light_diagonal_upper_right_to_lower_left(metrics, canvas);
  (void)box::light_diagonal_upper_left_to_lower_right(metrics, canvas);
  // The two diagonals are drawn first and then inverted, which leaves a filled cell with the cross
  // cut out of it.
  negative(canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBBE) {
  (void)codepoint, (void)width, (void)height;
  corner_diagonal_lines(metrics, canvas, lower_right);
  negative(canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBBF) {
  (void)codepoint, (void)width, (void)height;
  // The four corner lines form a diamond, which the inversion turns into a cut-out in a filled
  // cell.
  corner_diagonal_lines(metrics, canvas, upper_left | upper_right | lower_left | lower_right);
  negative(canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBCE) {
  (void)codepoint, (void)width, (void)height;
  // The width is rounded to whole pixels: a cell 10 wide is filled to x 7 here and to x 3 for
  // 0x1FBCF.
  canvas.box(0, 0, round_i32(metrics.cell_width * 0.6666666666666666), metrics.cell_height);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(draw1FBCF) {
  (void)codepoint, (void)width, (void)height;
  canvas.box(0, 0, round_i32(metrics.cell_width * 0.3333333333333333), metrics.cell_height);
  return Error::None;
}

// Scales the fractions without rounding, so at width 9 the top centre lies at 4.5, where
// corner_diagonal_lines would use 5.
void cell_diagonal(const Metrics& m, Canvas& c, RefPoint from, RefPoint to) {
  const double w = m.cell_width, h = m.cell_height;
  stroke_line(c, m, {from.fx * w, from.fy * h}, {to.fx * w, to.fy * h});
}

HALVANE_SPRITE_DRAW_FN(draw1FBD0_1FBDF) {
  (void)width, (void)height;
  // One line from a to b, and a second from c to d when second is set; otherwise c and d are
  // unused placeholders. In the two-line entries c repeats b, so the strokes meet in a point.
  struct Figure {
    RefPoint a, b;
    bool second;
    RefPoint c, d;
  };
  static constexpr Figure kFigures[16] = {
      {kMiddleRight, kLowerLeft, false, {}, {}},
      {kUpperRight, kMiddleLeft, false, {}, {}},
      {kUpperLeft, kMiddleRight, false, {}, {}},
      {kMiddleLeft, kLowerRight, false, {}, {}},
      {kUpperLeft, kLowerCentre, false, {}, {}},
      {kUpperCentre, kLowerRight, false, {}, {}},
      {kUpperRight, kLowerCentre, false, {}, {}},
      {kUpperCentre, kLowerLeft, false, {}, {}},
      {kUpperLeft, kCentre, true, kCentre, kUpperRight},
      {kUpperRight, kCentre, true, kCentre, kLowerRight},
      {kLowerLeft, kCentre, true, kCentre, kLowerRight},
      {kUpperLeft, kCentre, true, kCentre, kLowerLeft},
      {kUpperLeft, kLowerCentre, true, kLowerCentre, kUpperRight},
      {kUpperRight, kMiddleLeft, true, kMiddleLeft, kLowerRight},
      {kLowerLeft, kUpperCentre, true, kUpperCentre, kLowerRight},
      {kUpperLeft, kMiddleRight, true, kMiddleRight, kLowerLeft},
  };
  const uint32_t i = codepoint - 0x1FBD0;
  // The unsigned offset makes this one test reject codepoints on either side of the range before
  // the table is read.
  if (i >= 16) return Error::None;
  const Figure& f = kFigures[i];
  cell_diagonal(metrics, canvas, f.a, f.b);
  if (f.second) cell_diagonal(metrics, canvas, f.c, f.d);
  return Error::None;
}

namespace {

Point edge_centre(const Metrics& m, Position p) {
  const double w = m.cell_width, h = m.cell_height;
  switch (p) {
    case Position::top: return {w / 2, 0};
    case Position::right: return {w, h / 2};
    case Position::bottom: return {w / 2, h};
    case Position::left: return {0, h / 2};
  }
  // Reached just when p holds none of the four named values; the result is then the cell's upper
  // left corner.
  return {};
}

// A ring (stroked) or a disc (filled) around a centre, clipped to the cell.
void round_figure(const Metrics& m, Canvas& c, Point centre, bool ring) {
  // The centre lies on an edge or corner, so much of the figure falls outside the cell; the clip
  // keeps that part out of the glyph.
  c.clip_to_cell();
  raster::Context ctx = c.context();
  ctx.set_source(raster::Pattern::solid({255, raster::PixelFormat::alpha8}));
  const double t = m.box_thickness;
  ctx.line_width = t;
  const double half = std::min<double>(m.cell_width, m.cell_height) / 2;
  // A stroke spreads half its thickness to each side of the path, so the ring's radius shrinks by
  // that much and its outer edge matches the disc's. In a 10 by 20 cell with thickness 2, half is
  // 5 and r is 4, and the ring covers 3 to 5.
  const double r = ring ? half - t / 2 : half;
  if (ctx.arc(centre.x, centre.y, r, 0, kTwoPi) == Error::None && ctx.close_path() == Error::None)
    (void)(ring ? ctx.stroke() : ctx.fill());
  // A failed arc or close skips the painting but still comes here, so the context is released on
  // each path.
  ctx.deinit();
}

}  // namespace

void circle(const Metrics& m, Canvas& c, Position position) { round_figure(m, c, edge_centre(m, position), true); }

HALVANE_SPRITE_DRAW_FN(draw1FBE0_1FBEF) {
  (void)width, (void)height;
  // The offset selects the group: 0 to 3 are rings on the edge midpoints, 4 to 7 blocks against an
  // edge, 8 to 15 filled discs.
  const uint32_t i = codepoint - 0x1FBE0;
  const double w = metrics.cell_width, h = metrics.cell_height;
  if (i < 4) {
    static constexpr Position kPositions[4] = {Position::top, Position::right, Position::bottom, Position::left};
    circle(metrics, canvas, kPositions[i]);
  } else if (i < 8) {
    const int64_t W = metrics.cell_width, H = metrics.cell_height;
    // Each block is half the cell in both directions, rounded to whole pixels, and centred along
    // its edge. At width 9, qw is 5 and ox is 2, so the top block covers x 2 to 7. A size that
    // rounds to 0 draws nothing.
    const int64_t qw = round_i32(w / 2), qh = round_i32(h / 2);
    if (qw == 0 || qh == 0) return Error::None;
    const int64_t ox = (W - qw) / 2, oy = (H - qh) / 2;
    switch (i) {
      case 4: canvas.box(ox, 0, ox + qw, qh); break;
      case 5: canvas.box(ox, H - qh, ox + qw, H); break;
      case 6: canvas.box(0, oy, qw, oy + qh); break;
      default: canvas.box(W - qw, oy, W, oy + qh); break;
    }
  } else if (i < 16) {
    // The first four centres lie on edge midpoints and leave half discs inside the cell; the last
    // four lie on corners and leave quarter discs. The radius is half the shorter side in both
    // cases.
    static constexpr RefPoint kCentres[8] = {kUpperCentre, kMiddleRight, kLowerCentre, kMiddleLeft,
                                             kUpperRight,  kLowerLeft,   kLowerRight,  kUpperLeft};
    const RefPoint p = kCentres[i - 8];
    round_figure(metrics, canvas, {p.fx * w, p.fy * h}, false);
  }
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::symbols_for_legacy_computing
