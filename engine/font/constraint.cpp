/*
 * Scales a glyph's box and places it within one or more grid cells, following the size, alignment
 * and padding rules of its constraint. The work is done on the whole icon group: the glyph's box
 * is extended to the group's, the group is scaled and positioned, and the glyph's share is taken
 * back out. Scaling comes first because the alignment limits depend on the scaled size.
 */
#include <algorithm>
#include <cmath>

#include "font/glyph.h"

namespace halvane::font {

Glyph::Constraint emoji_constraint() {
  Glyph::Constraint c;
  c.size = Glyph::Constraint::Size::cover;
  c.align_horizontal = Glyph::Constraint::Align::center;
  c.align_vertical = Glyph::Constraint::Align::center;
  c.pad_left = 0.025;
  c.pad_right = 0.025;
  c.max_constraint_width = 2;
  c.height = Glyph::Constraint::Height::cell;
  return c;
}

Glyph::Box Glyph::Constraint::constrain_inner(Box box, const Metrics& m, uint8_t constraint_width) const {
  using S = Size;
  using A = Align;
  // A stretched glyph keeps to one cell when the face is nearly as wide as it is high, for example
  // 19 by 20, since 19 > 18.
  const double cells = (size == S::stretch && m.face_width > 0.9 * m.face_height)
                           ? 1.0
                           : double(std::min(max_constraint_width, constraint_width));

  // The icon group the glyph belongs to.
  const double gw = box.width / relative_width, gh = box.height / relative_height;
  const double gx = box.x - gw * relative_x, gy = box.y - gh * relative_y;

  const double v = height == Height::cell ? m.face_height : (cells >= 2 ? m.icon_height : m.icon_height_single);
  double sx = 1, sy = 1;
  if (size != S::none) {
    const double kx = (cells - pad_left - pad_right) * m.face_width / gw;
    const double ky = (1 - pad_top - pad_bottom) * v / gh;
    switch (size) {
      case S::fit: sx = sy = std::min({kx, ky, 1.0}); break;
      case S::cover: sx = sy = std::min(kx, ky); break;
      // An enlargement over two cells is cut back to what one cell would allow, but not below
      // natural size: one-cell factors of 1.3 and 0.8 give 1.3 and 1.
      case S::fit_cover1: {
        double s = std::min(kx, ky);
        if (cells >= 2 && s > 1) {
          const double v1 = height == Height::icon ? m.icon_height_single : m.face_height;
          s = std::max(std::min((1 - pad_left - pad_right) * m.face_width / gw, (1 - pad_top - pad_bottom) * v1 / gh), 1.0);
        }
        sx = sy = s;
        break;
      }
      case S::stretch: sx = kx, sy = ky; break;
      case S::none: break;
    }
    if (max_xy_ratio && gw * sx > *max_xy_ratio * gh * sy) sx = *max_xy_ratio * gh * sy / gw;
  }

  // The scaled group keeps its centre, then is placed.
  const double gw2 = gw * sx, gh2 = gh * sy;
  double gx2 = gx + (gw - gw2) / 2, gy2 = gy + (gh - gh2) / 2;

  if (size != S::none || align_vertical != A::none) {
    const double H = m.face_height, y0 = m.face_y;
    // A group taller than the padded space has hi below lo, which std::clamp does not permit, so
    // it is centred instead.
    const double lo = y0 + pad_bottom * H, hi = y0 + H - gh2 - pad_top * H, mid = (lo + hi) / 2;
    switch (align_vertical) {
      case A::none: gy2 = hi < lo ? mid : std::clamp(gy2, lo, hi); break;
      case A::start: gy2 = lo; break;
      case A::end: gy2 = hi; break;
      case A::center: case A::center1: gy2 = mid; break;
    }
  }
  if (size != S::none || align_horizontal != A::none) {
    const double W = m.face_width;
    // Further cells add cell_width, not face_width. When the group is too wide, lo wins and the
    // excess runs out to the right.
    const double lo = pad_left * W, hi = W + m.cell_width * (cells - 1) - gw2 - pad_right * W;
    switch (align_horizontal) {
      case A::none: gx2 = std::max(lo, std::min(gx2, hi)); break;
      case A::start: gx2 = lo; break;
      case A::end: gx2 = std::max(lo, hi); break;
      case A::center: gx2 = std::max(lo, (lo + hi) / 2); break;
      case A::center1: gx2 = std::max(lo, (lo + W - gw2 - pad_right * W) / 2); break;
    }
  }
  return {box.width * sx, box.height * sy, gx2 + relative_x * gw2, gy2 + relative_y * gh2};
}

}  // namespace halvane::font
