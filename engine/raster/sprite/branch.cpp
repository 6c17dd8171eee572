// Branch-drawing symbols for commit graphs: light lines, fading lines,
// rounded turns and commit nodes, built from box drawing's light lines so
// they join box-drawing characters.
#include <algorithm>
#include <cmath>

#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::branch {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The light bands as box drawing places them, plus the largest circle around their crossing that
// stays in the cell. A 10 by 20 cell with thickness 2 gives the centre (5, 10) and r 5.
struct Geometry {
  uint32_t h_light_top, h_light_bottom, v_light_left, v_light_right;
  double cx, cy, r;
  explicit Geometry(const Metrics& m) {
    const uint32_t t = m.box_thickness;
    h_light_top = sat_sub(m.cell_height, t) / 2;
    h_light_bottom = sat_add(h_light_top, t);
    v_light_left = sat_sub(m.cell_width, t) / 2;
    v_light_right = sat_add(v_light_left, t);
    // The division is in floating point so that an odd thickness keeps its half pixel: width 10
    // and thickness 1 give 4.5. The nearer edge then limits r to 4.5.
    cx = t / 2.0 + v_light_left;
    cy = t / 2.0 + h_light_top;
    r = std::min({cx, cy, m.cell_width - cx, m.cell_height - cy});
  }
};

using box::Corner;

// The pieces of a glyph: the middle lines and the four turns.
enum Part : uint8_t { H, V, DR, DL, UL, UR };

// Draws the parts in order on top of each other. Only the turns can report an error; the first one
// ends the loop, and the parts drawn before it stay on the canvas.
Error draw_parts(const Metrics& m, Canvas& c, std::initializer_list<Part> parts) {
  for (Part p : parts) {
    Error e = Error::None;
    switch (p) {
      case H: common::hline_middle(m, c); break;
      case V: common::vline_middle(m, c); break;
      case DR: e = box::arc(m, c, Corner::down_right); break;
      case DL: e = box::arc(m, c, Corner::down_left); break;
      case UL: e = box::arc(m, c, Corner::up_left); break;
      case UR: e = box::arc(m, c, Corner::up_right); break;
    }
    if (e != Error::None) return e;
  }
  return Error::None;
}

}  // namespace

// Draws the line as slices one pixel long, each with its own value. Over 5 pixels the step is 51:
// fading out gives 255, 204, 153, 102, 51, and fading in gives 0, 51, 102, 153, 204. The far end
// therefore stops one step short of 0 or 255.
void fading_line(const Metrics& m, Canvas& c, Fade fade) {
  const Geometry g(m);
  const bool horizontal = fade == Fade::horizontal_out || fade == Fade::horizontal_in;
  const bool out = fade == Fade::horizontal_out || fade == Fade::vertical_out;
  const uint32_t L = horizontal ? m.cell_width : m.cell_height;
  // A zero length must return before the division below.
  if (L == 0 || m.box_thickness == 0) return;
  const double step = 255.0 / L;
  double v = out ? 255 : 0;
  for (uint32_t i = 0; i < L; ++i, v += out ? -step : step) {
    // The repeated additions can drift slightly, so the value is clamped before it is narrowed to
    // a byte.
    const uint8_t value = uint8_t(std::clamp(std::round(v), 0.0, 255.0));
    if (horizontal) c.box(i, g.h_light_top, int64_t(i) + 1, g.h_light_bottom, value);
    else c.box(g.v_light_left, i, g.v_light_right, int64_t(i) + 1, value);
  }
}

// Draws the arms as pixel boxes, then the circle through a raster context on top of them.
void branch_node(const Metrics& m, Canvas& c, Node node) {
  const Geometry g(m);
  const double t = m.box_thickness;
  const int64_t W = m.cell_width, Hh = m.cell_height;
  // Each arm reaches half a thickness inside the circle's edge, rounded towards the centre, so no
  // gap shows at the join. In the 10 by 20 example the circle's top is at 5 and the arm ends at 6,
  // the middle of a hollow node's ring.
  if (node.up) c.box(g.v_light_left, 0, g.v_light_right, int64_t(std::ceil(g.cy - g.r + t / 2)));
  if (node.right) c.box(int64_t(std::floor(g.cx + g.r - t / 2)), g.h_light_top, W, g.h_light_bottom);
  if (node.down) c.box(g.v_light_left, int64_t(std::floor(g.cy + g.r - t / 2)), g.v_light_right, Hh);
  if (node.left) c.box(0, g.h_light_top, int64_t(std::ceil(g.cx - g.r + t / 2)), g.h_light_bottom);

  // Canvas::context already adds the padding, so the centre is passed in cell coordinates, without
  // Canvas::pt.
  raster::Context ctx = c.context();
  ctx.set_source(raster::Pattern::solid({255, raster::PixelFormat::alpha8}));
  ctx.line_width = t;
  // A node that cannot be drawn leaves its lines; the glyph still counts as drawn.
  if (node.filled) {
    if (ctx.arc(g.cx, g.cy, g.r, 0, kTwoPi) == Error::None && ctx.close_path() == Error::None) (void)ctx.fill();
  } else {
    // The radius shrinks by half the line width so that the ring's outer edge matches the filled
    // circle: radius 4 with a width of 2 reaches 5.
    if (ctx.arc(g.cx, g.cy, g.r - t / 2, 0, kTwoPi) == Error::None && ctx.close_path() == Error::None)
      (void)ctx.stroke();
  }
  // Reached on success and failure alike; an early return added above would skip the release.
  ctx.deinit();
}

// Single code points map to lines, fades and joined turns; the rest of the range is computed as
// nodes.
HALVANE_SPRITE_DRAW_FN(drawF5D0_F60D) {
  (void)width, (void)height;
  const Metrics& m = metrics;
  Canvas& c = canvas;
  switch (codepoint) {
    case 0xF5D0: return draw_parts(m, c, {H});
    case 0xF5D1: return draw_parts(m, c, {V});
    case 0xF5D2: fading_line(m, c, Fade::horizontal_out); return Error::None;
    case 0xF5D3: fading_line(m, c, Fade::horizontal_in); return Error::None;
    case 0xF5D4: fading_line(m, c, Fade::vertical_out); return Error::None;
    case 0xF5D5: fading_line(m, c, Fade::vertical_in); return Error::None;
    case 0xF5D6: return draw_parts(m, c, {DR});
    case 0xF5D7: return draw_parts(m, c, {DL});
    case 0xF5D8: return draw_parts(m, c, {UR});
    case 0xF5D9: return draw_parts(m, c, {UL});
    // Compound glyphs are overlays: the straight line runs through and the turn leaves it, here up
    // and to the right.
    case 0xF5DA: return draw_parts(m, c, {V, UR});
    case 0xF5DB: return draw_parts(m, c, {V, DR});
    case 0xF5DC: return draw_parts(m, c, {UR, DR});
    case 0xF5DD: return draw_parts(m, c, {V, UL});
    case 0xF5DE: return draw_parts(m, c, {V, DL});
    case 0xF5DF: return draw_parts(m, c, {UL, DL});
    case 0xF5E0: return draw_parts(m, c, {DL, H});
    case 0xF5E1: return draw_parts(m, c, {DR, H});
    case 0xF5E2: return draw_parts(m, c, {DR, DL});
    case 0xF5E3: return draw_parts(m, c, {UL, H});
    case 0xF5E4: return draw_parts(m, c, {UR, H});
    case 0xF5E5: return draw_parts(m, c, {UR, UL});
    case 0xF5E6: return draw_parts(m, c, {V, UL, UR});
    case 0xF5E7: return draw_parts(m, c, {V, DL, DR});
    case 0xF5E8: return draw_parts(m, c, {H, DL, UL});
    case 0xF5E9: return draw_parts(m, c, {H, UR, DR});
    case 0xF5EA: return draw_parts(m, c, {V, UL, DR});
    case 0xF5EB: return draw_parts(m, c, {V, UR, DL});
    case 0xF5EC: return draw_parts(m, c, {H, UL, DR});
    case 0xF5ED: return draw_parts(m, c, {H, UR, DL});
    default: break;
  }
  // 32 code points remain, two for each of the 16 sets, which keeps i / 2 within kSets.
  if (codepoint < 0xF5EE || codepoint > 0xF60D) return Error::None;
  // Sixteen line sets, each filled then hollow.
  enum : uint8_t { u = 1, r = 2, d = 4, l = 8 };
  // The order follows the code points and has no bit pattern to derive it from, so entries must
  // not be sorted.
  static constexpr uint8_t kSets[16] = {0,         r,         l,         r | l,     d,         u,
                                        u | d,     r | d,     d | l,     u | r,     u | l,     u | r | d,
                                        u | d | l, r | d | l, u | r | l, u | r | d | l};
  // Even offsets are filled and odd ones hollow: 0xF5F3 has offset 5, so it takes set 2, a left
  // arm, with a hollow node.
  const uint32_t i = codepoint - 0xF5EE;
  const uint8_t s = kSets[i / 2];
  // The values are matched to Node's members by position, so their order here matters.
  branch_node(m, c, {bool(s & u), bool(s & r), bool(s & d), bool(s & l), i % 2 == 0});
  return Error::None;
}

}  // namespace halvane::font::sprite::draw::branch
