// Powerline separators: triangles, chevrons, half discs, diagonals and the
// notched wedges, at the exact size of the cells they separate.
#include <algorithm>
#include <cstring>
#include <new>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::powerline {

namespace {

constexpr double kK = 0.5522847498307935;  // a quarter circle as one cubic

// Traces the curved side from the top left corner to the bottom left one: a quarter circle, a
// straight run, a second quarter circle. The radius is the smaller of the width and half the
// height. At 10 by 30 it is 10 and the straight run goes from y 10 to y 20; at 10 by 16 it is 8
// and the run has no length. The path is left open for the caller to close or not.
Error half_disc_path(raster::Path& path, double w, double h) {
  const double r = std::min(w, h / 2);
  Error e = path.move_to(0, 0);
  if (e == Error::None) e = path.curve_to(kK * r, 0, r, r - kK * r, r, r);
  if (e == Error::None) e = path.line_to(r, h - r);
  if (e == Error::None) e = path.curve_to(r, h - r + kK * r, kK * r, h, 0, h);
  return e;
}

// The translation is set before any point is added, because drawE0B4 hands on path.nodes alone,
// without the transformation.
raster::Path cell_path(const Canvas& c) {
  raster::Path path;
  path.transformation.x0 = c.padding_x;
  path.transformation.y0 = c.padding_y;
  return path;
}

// The corners must be given in order round the shape, or its sides would cross.
Error quad(Canvas& c, Point a, Point b, Point d, Point e) {
  const Point first = c.pt(a.x, a.y);
  const PathNode nodes[] = {PathNode::move(first), PathNode::line(c.pt(b.x, b.y)), PathNode::line(c.pt(d.x, d.y)),
                            PathNode::line(c.pt(e.x, e.y)), PathNode::close(), PathNode::move(first)};
  return c.fill_path(nodes);
}

}  // namespace

// Reverses each row of the surface, padding included, at one byte a pixel: in a row of 4, pixel 0
// takes the old pixel 3. It flips what is already drawn, so it has to run last. When the
// allocation fails it returns before any pixel has changed.
Error mirror(Canvas& c) {
  const size_t n = c.surface.byte_length();
  auto* copy = static_cast<uint8_t*>(c.allocator->allocate(n, 1));
  if (copy == nullptr) return Error::OutOfMemory;
  // Rows are read from a copy because writing in place would overwrite pixels still to be read.
  std::memcpy(copy, c.surface.bytes(), n);
  const size_t w = size_t(c.surface.width);
  for (size_t y = 0; y < size_t(c.surface.height); ++y) {
    uint8_t* row = c.surface.bytes() + y * w;
    const uint8_t* src = copy + y * w;
    for (size_t x = 0; x < w; ++x) row[x] = src[w - 1 - x];
  }
  // The clip values change sides with the pixels; otherwise an uneven clip would cut the wrong
  // side of the flipped shape.
  std::swap(c.clip_left, c.clip_right);
  c.allocator->free(copy, n, 1);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(drawE0B0) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({0, 0}, {w, h / 2}, {0, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0B1) {
  (void)codepoint;
  const double w = width, h = height;
  // The chevron stays an open path of two strokes, so no line runs down the left edge.
  const PathNode nodes[] = {PathNode::move(canvas.pt(0, 0)), PathNode::line(canvas.pt(w, h / 2)),
                            PathNode::line(canvas.pt(0, h))};
  return canvas.stroke_path(nodes, Canvas::line_options(metrics.box_thickness));
}

HALVANE_SPRITE_DRAW_FN(drawE0B2) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({w, 0}, {0, h / 2}, {w, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0B3) {
  // The left-pointing chevron is the right-pointing one flipped, so a change to drawE0B1 shows in
  // both. An error skips the flip.
  const Error e = drawE0B1(codepoint, canvas, width, height, metrics);
  return e != Error::None ? e : mirror(canvas);
}

HALVANE_SPRITE_DRAW_FN(drawE0B4) {
  (void)codepoint, (void)metrics;
  raster::Path path = cell_path(canvas);
  Error e = half_disc_path(path, width, height);
  // Closing adds the straight left edge, from the bottom corner back to the top, that bounds the
  // fill.
  if (e == Error::None) e = path.close_path();
  if (e != Error::None) return e;
  return canvas.fill_path(path.nodes);
}

HALVANE_SPRITE_DRAW_FN(drawE0B5) {
  (void)codepoint;
  raster::Path path = cell_path(canvas);
  // Unlike the filled form, the path is not closed, so the arc is stroked without its flat side.
  const Error e = half_disc_path(path, width, height);
  if (e != Error::None) return e;
  return canvas.inner_stroke_path(path, Canvas::line_options(metrics.box_thickness));
}

HALVANE_SPRITE_DRAW_FN(drawE0B6) {
  const Error e = drawE0B4(codepoint, canvas, width, height, metrics);
  return e != Error::None ? e : mirror(canvas);
}

HALVANE_SPRITE_DRAW_FN(drawE0B7) {
  const Error e = drawE0B5(codepoint, canvas, width, height, metrics);
  return e != Error::None ? e : mirror(canvas);
}

HALVANE_SPRITE_DRAW_FN(drawE0B8) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({0, 0}, {w, h}, {0, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0B9) {
  (void)codepoint, (void)width, (void)height;
  (void)box::light_diagonal_upper_left_to_lower_right(metrics, canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(drawE0BA) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({w, 0}, {w, h}, {0, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0BB) {
  (void)codepoint, (void)width, (void)height;
  (void)box::light_diagonal_upper_right_to_lower_left(metrics, canvas);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(drawE0BC) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({0, 0}, {w, 0}, {0, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0BE) {
  (void)codepoint, (void)metrics;
  const double w = width, h = height;
  return canvas.triangle({0, 0}, {w, 0}, {w, h});
}

HALVANE_SPRITE_DRAW_FN(drawE0D2) {
  (void)codepoint;
  const double w = width, h = height, t = metrics.box_thickness;
  // Two wedges, above and below the middle, leave a gap as high as the box thickness. At 10 by 20
  // with thickness 2, the upper one ends at y 9 and the lower one begins at y 11, each reaching x
  // 5 at the gap and x 10 at the cell's outer edge.
  const Error e = quad(canvas, {0, 0}, {w, 0}, {w / 2, h / 2 - t / 2}, {0, h / 2 - t / 2});
  if (e != Error::None) return e;
  return quad(canvas, {0, h}, {w, h}, {w / 2, h / 2 + t / 2}, {0, h / 2 + t / 2});
}

HALVANE_SPRITE_DRAW_FN(drawE0D4) {
  const Error e = drawE0D2(codepoint, canvas, width, height, metrics);
  return e != Error::None ? e : mirror(canvas);
}

}  // namespace halvane::font::sprite::draw::powerline
