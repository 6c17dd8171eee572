// painter.stroke: the checks and normalised settings, the outline plotters
// or the hairline mode, and the rasteriser call.
#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/painter.h"
#include "raster/rasterizer.h"
#include "raster/stroke_plotter.h"

namespace halvane::raster::painter {

Error hairline(Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes, const StrokeOptions& o);

namespace {

constexpr double kMaxDashSteps = 1 << 20;
constexpr double kMaxDashPoints = 1 << 18;

// The largest distance of any node point from the surface.
double farthest_from_surface(std::span<const PathNode> nodes, const Surface& s) {
  double far = 0;
  for (const auto& n : nodes)
    for (const Point& p : {n.p1, n.p2, n.p3}) {
      const double dx = std::max({0.0, -p.x, p.x - s.width}), dy = std::max({0.0, -p.y, p.y - s.height});
      far = std::max(far, std::hypot(dx, dy));
    }
  return far;
}

}  // namespace

Error stroke(Allocator& allocator, Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes,
             const StrokeOptions& options) {
  const Transformation& t = options.transformation;
  if (t.xy == 0 && t.yx == 0) {
    if (t.xx == 0 || t.yy == 0) return Error::InvalidMatrix;
  } else if (t.xx * t.yy - t.xy * t.yx == 0) {
    return Error::InvalidMatrix;
  }
  if (nodes.empty()) return Error::None;
  if (!finite_nodes(nodes)) return Error::InvalidState;
  const AntiAliasMode mode = surface.format == PixelFormat::alpha1 ? AntiAliasMode::none : options.anti_aliasing;
  if (options.hairline) {
    StrokeOptions o = options;
    o.anti_aliasing = options.anti_aliasing;
    return hairline(surface, pattern, nodes, o);
  }
  tess::StrokeSettings s;
  s.transformation = t;
  s.dashes = options.dashes;
  s.dash_offset = options.dash_offset;
  const bool thin = !(options.line_width >= 2.0);
  s.line_cap = thin ? CapMode::butt : options.line_cap;
  s.line_join = thin ? JoinMode::miter : options.line_join;
  s.miter_limit = thin ? 10.0 : options.miter_limit;
  s.line_width = std::isnan(options.line_width) ? 0.00390625 : std::max(options.line_width, 0.00390625);
  s.tolerance = std::isnan(options.tolerance) ? 0.001 : std::max(options.tolerance, 0.001);
  s.scale = mode == AntiAliasMode::none ? 1.0 : 4.0;
  // A stroke wider than every pixel's distance from the path covers the same
  // pixels as one just that wide: clip it before the pen and the outline are
  // built, so no width makes either huge. Four times the distance keeps
  // sharp bevels the same too.
  const double reach = 4 * (std::hypot(surface.width, surface.height) + farthest_from_surface(nodes, surface)) + 16;
  const double half = tess::major_axis(t, s.line_width / 2);
  if (!std::isfinite(half) || half > reach) s.line_width *= std::isfinite(half) ? reach / half : 0.0;
  if (!(s.line_width >= 0.00390625)) s.line_width = std::min(2 * reach, 1e12);
  const bool dashed = tess::dashes_usable(options.dashes);
  std::vector<double> dash_copy;
  if (dashed) {
    // An offset past one period starts where its remainder would, so the
    // start walk is a few entries, never one per period.
    double period = 0;
    for (double d : options.dashes) period += d;
    if (options.dashes.size() % 2) period *= 2;
    if (!std::isfinite(s.dash_offset)) s.dash_offset = 0;
    if (std::fabs(s.dash_offset) > period) s.dash_offset = std::fmod(s.dash_offset, period);
    // A period under a quarter device pixel (along the transformation's
    // shortest axis) is stretched to one, ratios kept: finer dashes cannot
    // be told apart from it, and each dash boundary costs a step.
    const double shortest = std::fabs(t.xx * t.yy - t.xy * t.yx) / tess::major_axis(t, 1.0);
    if (period * shortest < 0.25) {
      const double k = 0.25 / (period * shortest);
      dash_copy.assign(options.dashes.begin(), options.dashes.end());
      for (double& d : dash_copy) d *= k;
      s.dashes = dash_copy;
      s.dash_offset *= k;
    }
  }
  // Curves beyond the stroke's reach of the surface flatten to their chord.
  const double margin = tess::major_axis(t, s.line_width / 2) + 2;
  const tess::CullBox cull{-margin, -margin, surface.width + margin, surface.height + margin};
  if (dashed) {
    // Each dash boundary costs a step: past a million of them over the part
    // of the path that can be seen, the pattern is stretched to that many.
    double period = 0;
    for (double d : s.dashes) period += d;
    if (s.dashes.size() % 2) period *= 2;
    const double shortest = std::fabs(t.xx * t.yy - t.xy * t.yx) / tess::major_axis(t, 1.0);
    const double steps = tess::visible_length(nodes, cull) / (period * shortest) * static_cast<double>(s.dashes.size());
    if (steps > kMaxDashSteps) {
      const double k = steps / kMaxDashSteps;
      if (dash_copy.empty()) dash_copy.assign(s.dashes.begin(), s.dashes.end());
      for (double& d : dash_copy) d *= k;
      s.dashes = dash_copy;
      s.dash_offset *= k;
    }
  }
  std::optional<tess::Pen> pen;
  if (s.line_cap == CapMode::round || s.line_join == JoinMode::round)
    pen = tess::Pen::init(t, s.line_width, s.tolerance);
  if (dashed && pen) {
    // Round caps cost half the pen per dash end: keep the outline points of
    // all dashes within budget too.
    double period = 0;
    for (double d : s.dashes) period += d;
    if (s.dashes.size() % 2) period *= 2;
    const double shortest = std::fabs(t.xx * t.yy - t.xy * t.yx) / tess::major_axis(t, 1.0);
    const double per_dash = static_cast<double>(pen->vertices.size()) / 2 + 4;
    const double points = tess::visible_length(nodes, cull) / (period * shortest) *
                          static_cast<double>(s.dashes.size()) * per_dash;
    if (points > kMaxDashPoints) {
      const double k = points / kMaxDashPoints;
      if (dash_copy.empty()) dash_copy.assign(s.dashes.begin(), s.dashes.end());
      for (double& d : dash_copy) d *= k;
      s.dashes = dash_copy;
      s.dash_offset *= k;
    }
  }
  tess::Polygon polygon;
  polygon.scale = 1.0;
  const Error e = dashed ? tess::plot_dashed(nodes, s, pen, polygon, cull) : tess::plot_solid(nodes, s, pen, polygon, cull);
  if (e != Error::None) return e;
  return rasterizer::run(allocator, surface, pattern, polygon, mode, FillRule::non_zero, options.op,
                         options.precision);
}

}  // namespace halvane::raster::painter
