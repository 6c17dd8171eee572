/*
 * Finds the colour of a gradient at a device pixel in three steps. The pixel centre is mapped
 * through the transformation and turned into an offset, or -1 where the gradient has no colour;
 * the stop list turns the offset into two colours and a fraction; and up to sixteen such results
 * are interpolated together. An offset of -1 passes through the search as an empty pair, which is
 * how uncovered pixels stay transparent.
 */
#include "raster/gradient.h"

#include <algorithm>
#include <cmath>

namespace halvane::raster::gradient {

namespace {
// A NaN would come out as 1, so callers have to test for it first.
double clamp01(double v) { return std::fmax(std::fmin(v, 1.0), 0.0); }
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// Binary search for the neighbouring stops around x. Outside the outer stops both colours are the
// same, so the fraction does not affect the mix.
StopPair StopList::search(float x) const {
  const size_t n = stops.size();
  if (x < 0 || n == 0) return StopPair{};
  x = std::fmin(x, 1.0f);
  size_t lo = 0, hi = n, mid = 0;
  const size_t last = n - 1;
  while (lo < hi) {
    mid = lo + (hi - lo) / 2;
    const float s = stops[mid].offset;
    // Both ends are inclusive, so at a shared offset the midpoint met first wins: for 0, 0.5, 0.5,
    // 1 and x = 0.5 that is index 2, the later of the two.
    if (x >= s && (mid == last || x <= stops[mid + 1].offset)) break;
    if (x < s) hi = mid;
    else lo = mid + 1;
  }
  if (mid == last) return StopPair{stops[last].color, stops[last].color, x - stops[last].offset};
  if (mid == 0 && x < stops[0].offset)
    return StopPair{stops[0].color, stops[0].color, x / stops[0].offset};
  const float b = stops[mid].offset, c = stops[mid + 1].offset;
  return StopPair{stops[mid].color, stops[mid + 1].color, c - b == 0 ? 0.0f : (x - b) / (c - b)};
}

void StopList::add(float offset, const color::Color& color) {
  if (std::isnan(offset)) return;
  offset = std::clamp(offset, 0.0f, 1.0f);
  const auto at = std::upper_bound(stops.begin(), stops.end(), offset,
                                   [](float o, const Stop& s) { return o < s.offset; });
  stops.insert(at, Stop{color, offset});
}

Gradient Gradient::linear(Point start, Point end) {
  Gradient g;
  g.kind = Kind::linear;
  g.p0 = start;
  g.p1 = end;
  return g;
}

// The derived values are worked out here once; changing a centre or radius afterwards would leave
// them stale.
Gradient Gradient::radial(Point inner, double inner_radius, Point outer, double outer_radius) {
  Gradient g;
  g.kind = Kind::radial;
  g.p0 = inner;
  g.p1 = outer;
  g.r0 = inner_radius;
  g.r1 = outer_radius;
  g.cdx = outer.x - inner.x;
  g.cdy = outer.y - inner.y;
  g.dr = outer_radius - inner_radius;
  g.min_dr = -inner_radius;
  g.a = g.cdx * g.cdx + g.cdy * g.cdy - g.dr * g.dr;
  g.inv_a = g.a != 0 ? 1.0 / g.a : 0.0;
  return g;
}

Gradient Gradient::conic(Point centre, double start_angle) {
  Gradient g;
  g.kind = Kind::conic;
  g.p0 = centre;
  g.angle = start_angle;
  return g;
}

float Gradient::get_offset(int32_t x, int32_t y) const {
  Point p{x + 0.5, y + 0.5};
  if (!transformation.is_identity()) p = transformation.apply(p);
  switch (kind) {
    case Kind::linear: {
      const double dx = p1.x - p0.x, dy = p1.y - p0.y;
      const double dd = dx * dx + dy * dy;
      if (dd == 0) return -1;
      const double t = (dx * (p.x - p0.x) + dy * (p.y - p0.y)) * (1.0 / dd);
      return static_cast<float>(clamp01(t));
    }
    // Looks for t where the circle with centre p0 + t * (cdx, cdy) and radius r0 + t * dr passes
    // through p, which gives a * t^2 - 2 * b * t + c = 0. The tests against min_dr reject a
    // negative radius.
    case Kind::radial: {
      if (r0 == 0 && r1 == 0) return -1;
      const double dx = p.x - p0.x, dy = p.y - p0.y;
      const double b = (dx * cdx + dy * cdy) + r0 * dr;
      const double c = (dx * dx + dy * dy) - r0 * r0;
      double t;
      // Without its square term the equation is linear: t = c / (2 * b).
      if (a == 0) {
        if (b == 0) return -1;
        t = c * 0.5 / b;
        if (dr * t < min_dr) return -1;
      } else {
        const double disc = b * b - c * a;
        if (std::isnan(disc) || disc < 0) return -1;
        const double s = std::sqrt(disc);
        // For both centres at (0, 0), radii 0 and 10, pixel (3, 0) has a = -100, b = 0 and c =
        // 12.5. This root is about -0.354, a negative radius, so the other one, 0.354, is taken.
        t = (b + s) * inv_a;
        if (!(dr * t >= min_dr)) {
          t = (b - s) * inv_a;
          if (dr * t < min_dr) return -1;
        }
      }
      if (std::isnan(t)) return -1;
      return static_cast<float>(clamp01(t));
    }
    case Kind::conic: {
      const double theta = std::atan2(p.y - p0.y, p.x - p0.x);
      const double u = theta - angle;
      const double m = std::fmod(u, kTwoPi);
      // fmod keeps the sign of u, so a negative angle gets a full turn added: -pi / 2 becomes 3 *
      // pi / 2, offset 0.75.
      return static_cast<float>((u >= 0 ? m : std::fmod(m + kTwoPi, kTwoPi)) / kTwoPi);
    }
  }
  return -1;
}

}  // namespace halvane::raster::gradient

namespace halvane::raster::compositor {

namespace {
struct Gathered {
  color::Color c0[kLanes], c1[kLanes];
  float t[kLanes] = {};
};
Gathered gather(const gradient::Gradient& g, int32_t x, int32_t y, int32_t start, size_t n) {
  Gathered out;
  // Lanes from n on keep their default colours and fraction.
  for (size_t i = 0; i < n && i < kLanes; ++i) {
    const auto pair = g.stops.search(g.get_offset(x + start + static_cast<int32_t>(i), y));
    out.c0[i] = pair.c0;
    out.c1[i] = pair.c1;
    out.t[i] = pair.t;
  }
  return out;
}
}  // namespace

RGBA16Vec gradient_to_rgba16(const gradient::Gradient& g, int32_t x, int32_t y, int32_t start, size_t n) {
  const Gathered s = gather(g, x, y, start, n);
  return color_vector::interpolate_encode_vec(g.method, s.c0, s.c1, s.t);
}

RGBAFloat::Vector gradient_to_float(const gradient::Gradient& g, int32_t x, int32_t y, int32_t start, size_t n) {
  const Gathered s = gather(g, x, y, start, n);
  return color_vector::interpolate_vec(g.method, s.c0, s.c1, s.t);
}

}  // namespace halvane::raster::compositor
