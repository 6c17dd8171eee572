/*
 * Computes the device-space geometry of a stroke: which way directions turn, where the corners of
 * a widened segment lie, and which points draw a line end or a rounded corner. Face::init builds
 * its offset in user space, where the pen is a circle, and maps it through the linear part of the
 * transformation, so an uneven scale widens lines unevenly. Pen::init lays its vertices out in one
 * turning order, which vertex_iterator_for relies on to find the arc between two directions by
 * binary search.
 */
#include "raster/stroke_geometry.h"

#include <algorithm>
#include <cmath>

namespace halvane::raster::tess {

namespace {
int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
double det_of(const Transformation& t) { return t.xx * t.yy - t.xy * t.yx; }
}  // namespace

int compare(Slope a, Slope b) {
  const double eps = 2.220446049250313e-16;
  // Components that differ by no more than the epsilon are made equal first, so rounding noise
  // does not count as a turn.
  if (std::fabs(b.dx - a.dx) <= eps) b.dx = a.dx;
  if (std::fabs(b.dy - a.dy) <= eps) b.dy = a.dy;
  const double c = a.dy * b.dx - a.dx * b.dy;
  if (c > 0) return 1;
  if (c < 0) return -1;
  if (a.dx == 0 && a.dy == 0) return (b.dx == 0 && b.dy == 0) ? 0 : 1;
  if (b.dx == 0 && b.dy == 0) return -1;
  if (sign(a.dx) == sign(b.dx) && sign(a.dy) == sign(b.dy)) return 0;
  // Opposite slopes have no turn of their own, so the half-plane of a decides, and swapping the
  // arguments flips the sign.
  return (a.dx > 0 || (a.dx == 0 && a.dy > 0)) ? -1 : 1;
}

Point normalise(Point v) {
  // A zero vector ends here too and becomes (0, -1) instead of dividing by zero.
  if (v.x == 0) return {0, v.y > 0 ? 1.0 : -1.0};
  if (v.y == 0) return {v.x > 0 ? 1.0 : -1.0, 0};
  const double h = std::hypot(v.x, v.y);
  return {v.x / h, v.y / h};
}

Point apply_linear(const Transformation& t, Point v) { return {t.xx * v.x + t.xy * v.y, t.yx * v.x + t.yy * v.y}; }

Point apply_inverse_linear(const Transformation& t, Point v) {
  if (t.xy == 0 && t.yx == 0) return {v.x / t.xx, v.y / t.yy};
  const double r = 1 / det_of(t);
  return {t.yy * r * v.x - t.xy * r * v.y, -t.yx * r * v.x + t.xx * r * v.y};
}

double major_axis(const Transformation& m, double r) {
  const double det = det_of(m);
  const double eps = 0.00390625;
  if (std::fabs(det * det - 1) < eps &&
      ((std::fabs(m.xy) < eps && std::fabs(m.yx) < eps) || (std::fabs(m.xx) < eps && std::fabs(m.yy) < eps)))
    return r;
  // The root below is that of the larger eigenvalue of the matrix times its transpose. With xx = 3
  // and yy = 1, i = 9, j = 1 and h = 0 give 5 + 4 = 9, so the result is 3r.
  const double i = m.xx * m.xx + m.xy * m.xy, j = m.yx * m.yx + m.yy * m.yy, h = m.xx * m.yx + m.xy * m.yy;
  return r * std::sqrt((i + j) / 2 + std::hypot((i - j) / 2, h));
}

Face Face::init(Point p0, Point p1, Slope dev_slope, const Transformation& t, double line_width) {
  Face f;
  f.p0 = p0, f.p1 = p1, f.line_width = line_width, f.dev_slope = dev_slope, f.transformation = t;
  f.half_width = line_width * 0.5;
  const bool identity = t.is_identity();
  Point u{dev_slope.dx, dev_slope.dy};
  if (!identity) u = normalise(apply_inverse_linear(t, u));
  f.user_slope = {u.x, u.y};
  // A reflecting transformation swaps left and right, so the user-space normal is negated to keep
  // the plus corners on the same device side of the direction.
  const Point perp = det_of(t) >= 0 ? Point{-u.y * f.half_width, u.x * f.half_width}
                                    : Point{u.y * f.half_width, -u.x * f.half_width};
  const Point o = identity ? perp : apply_linear(t, perp);
  f.p0_plus = {p0.x + o.x, p0.y + o.y};
  f.p0_minus = {p0.x - o.x, p0.y - o.y};
  f.p1_plus = {p1.x + o.x, p1.y + o.y};
  f.p1_minus = {p1.x - o.x, p1.y - o.y};
  return f;
}

Face Face::reversed() const {
  const Point d = normalise({p0.x - p1.x, p0.y - p1.y});
  return init(p1, p0, {d.x, d.y}, transformation, line_width);
}

Point intersect(const Face& a, const Face& b, bool minus_side) {
  const Point A = minus_side ? a.p1_minus : a.p1_plus;
  const Point B = minus_side ? b.p0_minus : b.p0_plus;
  const Point da = normalise({a.dev_slope.dx, a.dev_slope.dy});
  const Point db = normalise({b.dev_slope.dx, b.dev_slope.dy});
  // The divisor is zero for parallel directions, so callers must rule those out; join does so
  // through compare and the miter limit.
  const double y = (da.y * db.y * (B.x - A.x) + da.x * db.y * A.y - da.y * db.x * B.y) / (da.x * db.y - da.y * db.x);
  // Uses the steeper of the two lines, which keeps the divisor away from zero when the other is
  // horizontal.
  const double x = std::fabs(da.y) >= std::fabs(db.y) ? A.x + da.x * (y - A.y) / da.y : B.x + db.x * (y - B.y) / db.y;
  return {x, y};
}

Pen Pen::init(const Transformation& t, double line_width, double tolerance) {
  Pen pen;
  const double r = line_width * 0.5;
  const double m = major_axis(t, r);
  size_t n;
  if (tolerance >= 4 * m) {
    n = 1;
  } else if (tolerance >= m) {
    n = 4;
  } else {
    // The angle step whose error stays within the tolerance. For m = 1 and a tolerance of 0.1,
    // acos(0.9) is about 0.451, and 2π / 0.451 = 13.9 rounds up to 14 vertices.
    const double d = std::acos(1 - tolerance / m);
    if (d == 0 || !(d > 0)) {
      n = d == 0 ? 4 : kMaxVertices;
    } else {
      const double count = std::ceil(2 * M_PI / d);
      n = count >= static_cast<double>(kMaxVertices) ? kMaxVertices : static_cast<size_t>(count);
      n = std::max<size_t>(n, 4);
      if (n % 2) ++n;
    }
  }
  pen.vertices.resize(n);
  const bool flip = det_of(t) < 0;
  for (size_t i = 0; i < n; ++i) {
    double theta = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    // Undoes the reflection, so the vertices turn the same way in device space and the searches by
    // slope still hold.
    if (flip) theta = -theta;
    pen.vertices[i].point = apply_linear(t, {r * std::cos(theta), r * std::sin(theta)});
  }
  for (size_t i = 0; i < n; ++i) {
    const Point p = pen.vertices[i].point;
    const Point prev = pen.vertices[(i + n - 1) % n].point, next = pen.vertices[(i + 1) % n].point;
    pen.vertices[i].slope_in = {p.x - prev.x, p.y - prev.y};
    pen.vertices[i].slope_out = {next.x - p.x, next.y - p.y};
  }
  return pen;
}

Pen::Iterator Pen::vertex_iterator_for(Slope in, Slope out, bool clockwise) const {
  // Needs at least one vertex, since v[i] is read whatever n is.
  const size_t n = vertices.size();
  const auto& v = vertices;
  size_t lo = 0, hi = n, i = n / 2;
  auto first_test = [&](size_t k) {
    return clockwise ? compare(v[k].slope_in, in) < 0 : compare(in, v[k].slope_out) < 0;
  };
  if (n >= 2) {
    do {
      if (first_test(i)) lo = i;
      else hi = i;
      i = (lo + hi) / 2;
    } while (hi - lo > 1);
  }
  if (first_test(i)) i = i + 1 == n ? 0 : i + 1;
  Iterator it;
  it.index = i;
  it.clockwise = clockwise;
  // When out comes before the start vertex's own edge ends, no vertex lies between the slopes;
  // stop equals index and walk visits nothing.
  const bool stop_here = clockwise ? compare(out, v[i].slope_out) < 0 : compare(v[i].slope_in, out) > 0;
  if (stop_here) {
    it.stop = i;
    return it;
  }
  // The second search runs over n positions from the start vertex, past the end of the array, and
  // folds each back into range.
  lo = i, hi = i + n, i = (lo + hi) / 2;
  if (n >= 2) {
    do {
      const size_t j = i >= n ? i - n : i;
      const bool upper = clockwise ? compare(v[j].slope_in, out) > 0 : compare(out, v[j].slope_out) > 0;
      if (upper) hi = i;
      else lo = i;
      i = (lo + hi) / 2;
    } while (hi - lo > 1);
  }
  it.stop = i >= n ? i - n : i;
  return it;
}

void Pen::walk(Iterator it, const std::function<void(const PenVertex&)>& f) const {
  const size_t n = vertices.size();
  if (n == 0) return;
  // The stop vertex itself is left out, and guard ends the walk after n steps at the latest.
  for (size_t i = it.index, guard = 0; i != it.stop && guard < n; ++guard) {
    f(vertices[i]);
    i = it.clockwise ? (i + 1 == n ? 0 : i + 1) : (i == 0 ? n - 1 : i - 1);
  }
}

void cap(const Face& face, const std::function<void(Point)>& plot, CapMode mode, bool minus_first, const Pen* pen) {
  const Point first = minus_first ? face.p1_minus : face.p1_plus;
  const Point last = minus_first ? face.p1_plus : face.p1_minus;
  switch (mode) {
    case CapMode::butt:
      plot(first);
      plot(last);
      return;
    case CapMode::round: {
      plot(first);
      if (pen != nullptr && !pen->empty()) {
        const auto it = pen->vertex_iterator_for(face.dev_slope, {-face.dev_slope.dx, -face.dev_slope.dy}, minus_first);
        pen->walk(it, [&](const PenVertex& v) { plot({face.p1.x + v.point.x, face.p1.y + v.point.y}); });
      }
      plot(last);
      return;
    }
    default: {
      const Point e = apply_linear(face.transformation,
                                   {face.user_slope.dx * face.half_width, face.user_slope.dy * face.half_width});
      plot(first);
      plot({first.x + e.x, first.y + e.y});
      plot({last.x + e.x, last.y + e.y});
      plot(last);
      return;
    }
  }
}

}  // namespace halvane::raster::tess
