/*
 * Collects scaled polygon edges with their extents, tests whether a polygon reaches into a pixel
 * box, clips segments to a box, and flattens cubic curves into points. Flattening halves a curve
 * recursively and hands points in order to a callback, whose first error stops the walk. The
 * curve's starting point is not handed out, so the receiver must already be there.
 */
#include "raster/tess.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvane::raster::tess {

Error Polygon::add_edge(Point s, Point e) {
  const double xs = s.x * scale, ys = s.y * scale, xe = e.x * scale, ye = e.y * scale;
  // Horizontal edges are dropped before they touch the extents. This also keeps the slope's
  // divisor below from being zero.
  if (ys == ye || std::isnan(ys) || std::isnan(ye)) return Error::None;
  const bool down = ys < ye;
  const double top = down ? ys : ye, bottom = down ? ye : ys;
  const double x_top = down ? xs : xe, x_bottom = down ? xe : xs;
  const double left = std::min(xs, xe), right = std::max(xs, xe);
  if (edges.empty()) {
    extent_top = top, extent_bottom = bottom, extent_left = left, extent_right = right;
  } else {
    extent_top = std::min(extent_top, top);
    extent_bottom = std::max(extent_bottom, bottom);
    extent_left = std::min(extent_left, left);
    extent_right = std::max(extent_right, right);
  }
  // The y values keep the drawing direction, while x_top and the slope always refer to the upper
  // end. At scale 1, (4, 2) to (0, 0) gives y0 = 2, y1 = 0, x_top = 0 and dx_dy = 2.
  edges.push_back(Edge{ys, ye, x_top, (x_bottom - x_top) / (bottom - top)});
  return Error::None;
}

namespace {
int32_t saturate(double v) {
  // The negated test also sends NaN to the minimum. Casting a double outside the int32_t range is
  // undefined, so both ends are caught before the cast.
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}
}  // namespace

bool Polygon::in_box(double s, int32_t width, int32_t height) const {
  for (double v : {extent_left, extent_right, extent_top, extent_bottom})
    if (!std::isfinite(v)) bug("invalid polygon dimensions");
  if (!std::isfinite(s) || s < 1.0) bug("invalid value for scale");
  if (width < 1 || height < 1) bug("invalid box width or height");
  // Rounding outwards keeps partly covered pixels: extents 5 to 11 at scale 4 become 1 to 3, with
  // the right end exclusive.
  const int32_t left = saturate(std::floor(extent_left / s)), right = saturate(std::ceil(extent_right / s));
  const int32_t top = saturate(std::floor(extent_top / s)), bottom = saturate(std::ceil(extent_bottom / s));
  if (right < left || bottom < top) bug("negative polygon width or height");
  // A polygon without edges has zero extents and ends here.
  if (right == left || bottom == top || right <= 0 || bottom <= 0) return false;
  return left < width && top < height;
}

namespace {

Point mid(Point p, Point q) { return {p.x + (q.x - p.x) / 2, p.y + (q.y - p.y) / 2}; }

double flatness(Point a, Point b, Point c, Point d) {
  Point u{b.x - a.x, b.y - a.y}, v{c.x - a.x, c.y - a.y};
  if (!(a == d)) {
    const Point w{d.x - a.x, d.y - a.y};
    const double ww = w.x * w.x + w.y * w.y;
    for (Point* p : {&u, &v}) {
      const double s = (p->x * w.x + p->y * w.y) / ww;
      if (s >= 1) {
        p->x -= w.x, p->y -= w.y;
      } else {
        p->x -= s * w.x, p->y -= s * w.y;
      }
    }
  }
  return std::max(u.x * u.x + u.y * u.y, v.x * v.x + v.y * v.y);
}

bool outside(const CullBox& box, Point a, Point b, Point c, Point d) {
  const double l = std::min({a.x, b.x, c.x, d.x}), r = std::max({a.x, b.x, c.x, d.x});
  const double t = std::min({a.y, b.y, c.y, d.y}), bt = std::max({a.y, b.y, c.y, d.y});
  // A curve stays within the bounds of its control points, so this test cannot discard a piece
  // that enters the box. Touching the border does not count as outside.
  return r < box.left || l > box.right || bt < box.top || t > box.bottom;
}

// The depth stops subdivision even where the flatness test cannot settle. A
// curve whose control points span the whole 2^24 coordinate range is, after
// 16 halvings, within a few thousandths of a pixel of its 65536 chords.
constexpr int kMaxDepth = 16;

Error decompose_into(const Spline& s, Point a, Point b, Point c, Point d, Point start, double tol2,
                     const LineTo& line_to, int depth) {
  if (flatness(a, b, c, d) < tol2 || depth >= kMaxDepth || outside(s.cull, a, b, c, d)) {
    // Each flat piece hands out only its start, because its end is the start of the next piece;
    // decompose adds the final point. A piece starting at the curve's own first point hands out
    // nothing.
    if (a == start) return Error::None;
    return line_to(a);
  }
  const Point ab = mid(a, b), bc = mid(b, c), cd = mid(c, d);
  // Repeated midpoints give m, the point on the curve at its halfway parameter. Both halves use it
  // as an end, so they join without a gap.
  const Point abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
  const Error e = decompose_into(s, a, ab, abc, m, start, tol2, line_to, depth + 1);
  if (e != Error::None) return e;
  return decompose_into(s, m, bcd, cd, d, start, tol2, line_to, depth + 1);
}

}  // namespace

bool clip_segment(const CullBox& box, Point a, Point b, double& t0, double& t1) {
  t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
  // Each border narrows the range: negative p means entering, positive means leaving. For a box
  // from 0 to 10 and a segment from (-5, 5) to (15, 5), left gives t0 = 5 / 20 = 0.25 and right
  // gives t1 = 15 / 20 = 0.75. After a false return the two outputs are only partly narrowed.
  for (int i = 0; i < 4; ++i) {
    // The segment is parallel to this border, so it is either wholly beyond it or not limited by
    // it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

Error Spline::decompose(const LineTo& line_to) const {
  // When both control points sit on their ends the curve is a straight line, and its end point is
  // enough.
  if (!(a == b && c == d)) {
    const Error e = decompose_into(*this, a, b, c, d, a, tolerance * tolerance, line_to, 0);
    if (e != Error::None) return e;
  }
  return line_to(d);
}

}  // namespace halvane::raster::tess
