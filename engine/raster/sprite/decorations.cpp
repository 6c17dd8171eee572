// Decorations and cursors, asked for by the renderer with the sprite
// codepoints. Straight ones are pixel rectangles; dotted and curly underlines
// go through a drawing context.
#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::decoration {

namespace {

constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;

// Fills t full-width rows from y, which may be negative to reach the top margin; the 64-bit sum
// keeps y + t from wrapping.
void rows(Canvas& c, int64_t y, uint32_t t, uint32_t w) { c.box(0, y, w, y + int64_t(t)); }

// The underline's top row, kept inside the canvas: at the latest it rests on the bottom edge.
uint32_t underline_top(const Metrics& m, const Canvas& c, uint32_t h, uint32_t t) {
  // With h 20, padding 5 and t 2 the latest top is 23, so a position of 24 becomes 23.
  return std::min(m.underline_position, sat_sub(sat_add(h, c.padding_y), t));
}

}  // namespace

HALVANE_SPRITE_DRAW_FN(underline) {
  (void)codepoint;
  const uint32_t t = metrics.underline_thickness;
  rows(canvas, underline_top(metrics, canvas, height, t), t, width);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(underline_double) {
  (void)codepoint;
  const uint32_t t = metrics.underline_thickness;
  // The lines go one thickness above and one below the normal top, leaving a gap of t. The lower
  // one ends at top + 2t, hence the doubled reserve: position 24 with t 2 on a 20-pixel cell gives
  // top 21 and rows 19-20 and 23-24.
  const uint32_t top = underline_top(metrics, canvas, height, sat_mul(t, 2));
  rows(canvas, int64_t(top) - t, t, width);
  rows(canvas, int64_t(top) + t, t, width);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(underline_dashed) {
  (void)codepoint;
  const uint32_t t = metrics.underline_thickness;
  const int64_t y = underline_top(metrics, canvas, height, t);
  // Width 10 gives dashes of 4 and count 2, so columns 0-3 and 8-11 are inked, the last two in the
  // margin. The + 1 keeps dash_w above zero for any width.
  const uint32_t dash_w = width / 3 + 1, count = width / dash_w;
  for (uint32_t i = 0; i <= count; i += 2) canvas.box(int64_t(i) * dash_w, y, int64_t(i + 1) * dash_w, y + t);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(underline_dotted) {
  (void)codepoint;
  const double w = width, t = metrics.underline_thickness;
  const double r = t * 0.7071067811865476;
  // The last term leaves at least one pixel between dots. For w 10 and t 1, r is 0.71 and the
  // terms are 4, 4 and 4, so four dots are drawn; a narrow cell still gets one.
  const double n = std::max(1.0, std::min({std::ceil(w / (4 * r)), std::floor(w / (3 * r)), std::floor(w / (2 * r + 1))}));
  const uint32_t count = uint32_t(n);  // at most w: the last term is finite
  // Half a spacing is left at either end, so dots keep the same distance across neighbouring
  // cells: 8.75 is followed by 11.25.
  const double spacing = w / count;
  const double cy = std::min(double(metrics.underline_position) + t / 2,
                             double(sat_add(height, canvas.padding_y)) - std::ceil(r));
  raster::Context ctx = canvas.context();
  ctx.set_source(raster::Pattern::solid({255, raster::PixelFormat::alpha8}));
  for (uint32_t i = 0; i < count; ++i) {
    Error e = ctx.arc(spacing * (i + 0.5), cy, r, 0, kTwoPi);
    if (e == Error::None) e = ctx.close_path();
    if (e != Error::None) {
      ctx.deinit();
      return e;
    }
  }
  // The result is kept so that the context can be freed before returning, on failure as well.
  const Error e = ctx.fill();
  ctx.deinit();
  return e;
}

HALVANE_SPRITE_DRAW_FN(underline_curly) {
  (void)codepoint;
  const double w = width, a = w / kPi, t = metrics.underline_thickness;
  // Moves the arch up when needed so that its height a plus the thickness t still fits above the
  // canvas bottom.
  const double top = std::min(double(metrics.underline_position), double(sat_add(height, canvas.padding_y)) - a - t);
  const double bottom = top + a;
  raster::Context ctx = canvas.context();
  ctx.set_source(raster::Pattern::solid({255, raster::PixelFormat::alpha8}));
  ctx.line_width = t;
  ctx.line_cap = raster::CapMode::round;
  Error e = ctx.move_to(0, bottom);
  // The control points share the height of their end points, so the curve is level at both cell
  // edges and at the top, and the next cell's arch joins without a kink. After a failure the
  // remaining steps are skipped and the context is still freed once.
  if (e == Error::None) e = ctx.curve_to(0.4 * (w / 2), bottom, 0.3 * w, top, 0.5 * w, top);
  if (e == Error::None) e = ctx.curve_to(0.7 * w, top, 0.8 * w, bottom, w, bottom);
  if (e == Error::None) e = ctx.stroke();
  ctx.deinit();
  return e;
}

HALVANE_SPRITE_DRAW_FN(strikethrough) {
  (void)codepoint, (void)height;
  rows(canvas, metrics.strikethrough_position, metrics.strikethrough_thickness, width);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(overline) {
  (void)codepoint, (void)height;
  // The padding is cast before it is negated, since an unsigned negation would wrap. With padding
  // 5, a position of -8 becomes -5.
  const int64_t y = std::max<int64_t>(metrics.overline_position, -int64_t(canvas.padding_y));
  rows(canvas, y, metrics.overline_thickness, width);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(cursor_rect) {
  (void)codepoint, (void)metrics;
  canvas.box(0, 0, width, height);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(cursor_hollow_rect) {
  (void)codepoint;
  canvas.box(0, 0, width, height);
  const uint64_t c = metrics.cursor_thickness;
  // Writing 0 cuts the hole out of the filled block. At exactly 2c, such as width 6 with c 3, no
  // hole is left and the block stays solid.
  if (height > 2 * c && width > 2 * c) canvas.box(c, c, int64_t(width - c), int64_t(height - c), 0);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(cursor_bar) {
  (void)codepoint, (void)width;
  const int64_t c = metrics.cursor_thickness;
  if (c == 0 || height == 0) return Error::None;
  // The bar straddles the cell's left edge, with the odd column going left: c 1 covers column -1,
  // and c 3 covers -2 to 0.
  const int64_t half = (c + 1) / 2;
  canvas.box(-half, 0, c - half, height);
  return Error::None;
}

HALVANE_SPRITE_DRAW_FN(cursor_underline) {
  (void)codepoint;
  // The top is found with the underline's thickness, not the cursor's, so the cursor starts on the
  // same row as the underline.
  const uint32_t y = underline_top(metrics, canvas, height, metrics.underline_thickness);
  rows(canvas, y, metrics.cursor_thickness, width);
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::decoration
