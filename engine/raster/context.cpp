/*
 * Turns drawing calls into device-space path nodes and hands them, with the drawing state, to the
 * painter. Path transforms each point as it is added, so a later change of its transformation
 * leaves earlier nodes where they are. Arcs are shortened to a few turns, halved until no part
 * exceeds half a turn, and then cut into cubic curves whose number follows from the tolerance and
 * the size on the device. Fill and stroke both get their colour from prepared_source.
 */
#include <algorithm>
#include <cmath>

#include "raster/painter.h"
#include "raster/path.h"
#include "raster/stroke_geometry.h"

namespace halvane::raster {

namespace {
constexpr double kMin = -8388608.0, kMax = 8388607.0;
bool finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }
}  // namespace

Point Path::device(double x, double y) const {
  // The clamp acts on user coordinates, before the transformation, so the device point may still
  // lie outside this range.
  auto clamp = [](double v) { return std::isnan(v) ? kMax : std::clamp(v, kMin, kMax); };
  return transformation.apply({clamp(x), clamp(y)});
}

// Coordinates that are not finite are refused: a NaN or an infinity has no
// place on the surface, and clamping it would draw to an arbitrary corner.
Error Path::move_to(double x, double y) {
  if (!finite2(x, y)) return Error::InvalidState;
  const Point q = device(x, y);
  // A repeated move to the same device point adds no second node.
  if (!nodes.empty() && nodes.back().kind == PathNode::Kind::move_to && nodes.back().p1 == q) return Error::None;
  nodes.push_back(PathNode::move(q));
  initial_point = q;
  current_point = q;
  return Error::None;
}

Error Path::line_to(double x, double y) {
  if (!finite2(x, y)) return Error::InvalidState;
  // With no current point there is nothing to draw from, so the first line only sets the start;
  // curve_to refuses instead.
  if (!current_point) return move_to(x, y);
  const Point q = device(x, y);
  nodes.push_back(PathNode::line(q));
  current_point = q;
  return Error::None;
}

Error Path::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!current_point) return Error::NoCurrentPoint;
  if (!finite2(x1, y1) || !finite2(x2, y2) || !finite2(x3, y3)) return Error::InvalidState;
  nodes.push_back(PathNode::curve(device(x1, y1), device(x2, y2), device(x3, y3)));
  current_point = nodes.back().p3;
  return Error::None;
}

Error Path::close_path() {
  if (!current_point) return Error::None;
  nodes.push_back(PathNode::close());
  // The plotter empties its window on a close, and this move gives it a point from which the next
  // segment can start. initial_point is set whenever current_point is, since move_to sets both.
  nodes.push_back(PathNode::move(*initial_point));
  return Error::None;
}

Error Path::arc_line_to(double x, double y) {
  if (!finite2(x, y)) return Error::InvalidState;
  // The comparison is made in device space, after rounding, so an arc that begins where the path
  // stands adds no empty line.
  if (current_point && device(x, y) == *current_point) return Error::None;
  return line_to(x, y);
}

Error Path::arc_curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  return curve_to(x1, y1, x2, y2, x3, y3);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Error of one cubic curve spanning theta on a circle of radius 1; it scales with the radius.
double arc_error(double theta) {
  const double s = std::sin(theta / 4), c = std::cos(theta / 4);
  return 2.0 / 27.0 * std::pow(s, 6) / (c * c);
}

// Picks the widest angle of the form pi / k whose error fits t. Entry k of the table is
// arc_error(pi / (k + 1)): a t of 0.001 is below the first entry but above the second, so it gives
// pi / 2. Very small values end at pi / 999.
double segment_angle(double t) {
  static const double table[] = {0.018518518518518504,  0.0002725671437301798, 2.3864704365146105e-05,
                                 4.245537744322244e-06, 1.1128100149438908e-06, 3.726620009427347e-07,
                                 1.477836855742844e-07, 6.632404320226011e-08, 3.271552013753698e-08,
                                 1.7386322349902122e-08, 9.81410988043554e-09};
  for (int k = 0; k < 11; ++k)
    if (t > table[k]) return M_PI / (k + 1);
  for (int k = 11; k < 1000; ++k)
    if (arc_error(M_PI / k) <= t) return M_PI / k;
  return M_PI / 999;
}

// Only the control points and the end are added, so the path must already stand at angle A. For a
// quarter turn h is 4/3 * tan(pi / 8), about 0.552 of the radius along each tangent.
Error arc_segment(Path& path, double xc, double yc, double r, double A, double B) {
  const double h = 4.0 / 3.0 * std::tan((B - A) / 4);
  const double ca = std::cos(A), sa = std::sin(A), cb = std::cos(B), sb = std::sin(B);
  return path.arc_curve_to(xc + r * ca - h * r * sa, yc + r * sa + h * r * ca, xc + r * cb + h * r * sb,
                           yc + r * sb - h * r * cb, xc + r * cb, yc + r * sb);
}

}  // namespace

Error arc_in_direction(Path& path, const Transformation& m, double tolerance, double xc, double yc, double r,
                       double a1, double a2) {
  if (std::isnan(a1) || std::isnan(a2)) return Error::None;
  // Infinite angles or radii have no arc; refuse rather than loop or draw garbage.
  if (!std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(r) || !finite2(xc, yc)) return Error::InvalidState;
  // Turns past the first two are dropped in pairs: they cover the same
  // pixels again and change no fill's parity, and a sweep of thousands of
  // turns would otherwise become hundreds of thousands of curves.
  if (std::fabs(a2 - a1) > 3 * kTwoPi) {
    const double sweep = a2 - a1;
    // Between one and three turns remain. A sweep of 10.5 turns gives floor(9.5 / 2) = 4 pairs,
    // which drops 8 turns and keeps 2.5.
    const double pairs = std::floor((std::fabs(sweep) - kTwoPi) / (2 * kTwoPi));
    a2 = a1 + (sweep > 0 ? sweep - pairs * 2 * kTwoPi : sweep + pairs * 2 * kTwoPi);
  }
  // The first half is drawn by the recursive call and the loop goes on with the second, so the
  // curves keep their order along the arc. A negative sweep skips the loop and is divided only by
  // the steps below.
  while (a2 - a1 > M_PI) {
    const double midpoint = a1 + (a2 - a1) / 2;
    const Error e = arc_in_direction(path, m, tolerance, xc, yc, r, a1, midpoint);
    if (e != Error::None) return e;
    a1 = midpoint;
  }
  if (a2 == a1) return path.arc_line_to(xc + r * std::cos(a1), yc + r * std::sin(a1));
  const double major = tess::major_axis(m, r);
  const double theta = segment_angle(tolerance / major);
  // This joins the current point to the arc's start, or moves there if the path is empty. For a
  // second half the start is normally the current point, and nothing is added.
  Error e = path.arc_line_to(xc + r * std::cos(a1), yc + r * std::sin(a1));
  if (e != Error::None) return e;
  const double n_real = std::ceil(std::fabs(a2 - a1) / theta);
  // Converting a double beyond the range of int32_t is undefined, so the count is capped first.
  const int32_t n = n_real >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(n_real);
  if (n >= 2) {
    const double step = (a2 - a1) / n;
    double a = a1;
    for (int32_t i = 0; i < n - 1; ++i, a += step) {
      e = arc_segment(path, xc, yc, r, a, a + step);
      if (e != Error::None) return e;
    }
    // The last curve ends at a2 itself, so the rounding gathered in a does not shift the arc's
    // end.
    return arc_segment(path, xc, yc, r, a, a2);
  }
  return arc_segment(path, xc, yc, r, a1, a2);
}

// Returns nothing for a matrix that flattens the plane. Without shear the axes are inverted
// separately, so two tiny scales cannot underflow to a zero determinant; a scale of 2 with an
// offset of 10 gives 0.5 and -5.
std::optional<Transformation> invert(const Transformation& m) {
  if (m.xy == 0 && m.yx == 0) {
    if (m.xx == 0 || m.yy == 0) return std::nullopt;
    if (m.xx == 1 && m.yy == 1) return Transformation{1, 0, 0, 1, -m.x0, -m.y0};
    return Transformation{1 / m.xx, 0, 0, 1 / m.yy, -m.x0 / m.xx, -m.y0 / m.yy};
  }
  const double det = m.xx * m.yy - m.xy * m.yx;
  if (det == 0) return std::nullopt;
  Transformation r;
  r.xx = m.yy / det;
  r.xy = -m.xy / det;
  r.yx = -m.yx / det;
  r.yy = m.xx / det;
  r.x0 = (m.xy * m.y0 - m.yy * m.x0) / det;
  r.y0 = (m.yx * m.x0 - m.xx * m.y0) / det;
  return r;
}

Context Context::init(Allocator& allocator, Surface& surface) {
  Context c;
  c.alloc = &allocator;
  c.surface = &surface;
  return c;
}

void Context::deinit() { path.nodes = {}; }

void Context::set_source(const Pattern& source) {
  if (source.kind == Pattern::Kind::gradient && source.gradient != nullptr) {
    const auto inverse = invert(transformation);
    // Without an inverse the previous source stays in force. Otherwise the inverse is written into
    // the caller's gradient, and later changes to the transformation do not reach it until the
    // source is set again.
    if (!inverse) return;
    source.gradient->transformation = *inverse;
  }
  pattern = source;
}

Error Context::arc(double xc, double yc, double radius, double angle1, double angle2) {
  // An end angle below the start goes forward to the same direction, as
  // vector libraries draw it (the end raised by whole turns until it is not
  // below the start), so no sweep runs backwards for many turns.
  if (angle2 < angle1 && std::isfinite(angle1) && std::isfinite(angle2)) {
    // From 0 to -pi / 2, behind is pi / 2 and the end becomes 3 pi / 2. An end that lies whole
    // turns back becomes angle1, a sweep of zero.
    const double behind = std::fmod(angle1 - angle2, kTwoPi);
    angle2 = behind == 0 ? angle1 : angle1 - behind + kTwoPi;
  }
  const size_t before = path.nodes.size();
  const auto saved_initial = path.initial_point, saved_current = path.current_point;
  // The floor on the tolerance keeps a value of 0 from forcing the finest division on every arc.
  const Error e = arc_in_direction(path, path.transformation, std::max(path.tolerance, 0.001), xc, yc, radius,
                                   angle1, angle2);
  if (e != Error::None) {
    // A refused arc leaves the path as it was.
    path.nodes.resize(before);
    path.initial_point = saved_initial;
    path.current_point = saved_current;
  }
  return e;
}

Pattern Context::prepared_source() const {
  // A source that is already a dither is passed on as it is, so noise is not added twice.
  if (dither == Dither::Type::none || pattern.kind == Pattern::Kind::dither) return pattern;
  Dither d;
  if (pattern.kind == Pattern::Kind::solid) {
    d.source.kind = Dither::Source::Kind::pixel;
    d.source.pixel = pattern.pixel;
  } else {
    d.source.kind = Dither::Source::Kind::gradient;
    d.source.gradient = pattern.gradient;
  }
  d.type = static_cast<uint8_t>(dither);
  // The noise must span one step of the target's channel, so its depth follows the surface's
  // format.
  switch (surface->format) {
    case PixelFormat::alpha4: d.scale = 4; break;
    case PixelFormat::alpha2: d.scale = 2; break;
    case PixelFormat::alpha1: d.scale = 1; break;
    default: d.scale = 8; break;
  }
  return Pattern::of_dither(d);
}

Error Context::fill() {
  FillOptions o;
  o.tolerance = tolerance;
  o.anti_aliasing = anti_aliasing;
  o.fill_rule = fill_rule;
  o.op = op;
  o.precision = precision;
  return painter::fill(*alloc, *surface, prepared_source(), path.nodes, o);
}

Error Context::stroke() {
  StrokeOptions o;
  o.dashes = dashes;
  o.dash_offset = dash_offset;
  o.line_width = line_width;
  o.miter_limit = miter_limit;
  o.tolerance = tolerance;
  // The nodes are already in device space, but the stroker needs the matrix because line width and
  // dash lengths are measured in user space.
  o.transformation = transformation;
  o.anti_aliasing = anti_aliasing;
  o.line_cap = line_cap;
  o.line_join = line_join;
  o.op = op;
  o.precision = precision;
  o.hairline = hairline;
  return painter::stroke(*alloc, *surface, prepared_source(), path.nodes, o);
}

}  // namespace halvane::raster
