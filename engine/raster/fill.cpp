/*
 * Turns a path into polygon edges and passes them to the rasteriser with the paint, fill rule and
 * operator. Before the first edge is added, the path must prove closed and then finite. The nodes
 * are walked in order with a small record of the current sub-path, and curves are flattened into
 * points that take the same route as straight lines. The first error ends the walk, leaving the
 * edges added so far in the polygon.
 */
#include <algorithm>
#include <cmath>

#include "raster/painter.h"
#include "raster/rasterizer.h"

namespace halvane::raster::painter {

// Looks at all three points whatever the node's kind, so points a kind does not use must be finite
// too.
bool finite_nodes(std::span<const PathNode> nodes) {
  for (const auto& n : nodes)
    for (const Point& p : {n.p1, n.p2, n.p3})
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

namespace {

// Needs at least one node, as it reads the front. A move_to leaves the flag alone, so one trailing
// after a close_path still counts as closed.
Error check_closed(std::span<const PathNode> nodes) {
  bool closed = nodes.front().kind == PathNode::Kind::close_path;
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].kind == PathNode::Kind::move_to) {
      if (!closed) return Error::PathNotClosed;
    } else {
      closed = nodes[i].kind == PathNode::Kind::close_path;
    }
  }
  return closed ? Error::None : Error::PathNotClosed;
}

// The current sub-path's start, its latest point, and how many points it has
// had (stops counting at 3).
struct Window {
  Point start, latest;
  // 0 means no move_to yet, 1 a bare start.
  int count = 0;
};

Error line_to(tess::Polygon& polygon, Window& w, Point p) {
  if (w.count == 0) return Error::InvalidState;
  // A repeated point adds no edge and is not counted.
  if (p == w.latest) return Error::None;
  const Error e = polygon.add_edge(w.latest, p);
  if (e != Error::None) return e;
  w.latest = p;
  if (w.count < 3) ++w.count;
  return Error::None;
}

}  // namespace

Error fill_polygon(std::span<const PathNode> nodes, double tolerance, tess::Polygon& polygon,
                   const tess::CullBox& cull) {
  if (const Error e = check_closed(nodes); e != Error::None) return e;
  if (!finite_nodes(nodes)) return Error::InvalidState;
  // NaN is tested first because std::max(NaN, 0.001) would return the NaN.
  tolerance = std::isnan(tolerance) ? 0.001 : std::max(tolerance, 0.001);
  Window w;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PathNode& n = nodes[i];
    Error e = Error::None;
    switch (n.kind) {
      case PathNode::Kind::move_to:
        if (i + 1 == nodes.size()) return Error::None;
        w.start = w.latest = n.p1;
        w.count = 1;
        break;
      case PathNode::Kind::line_to: e = line_to(polygon, w, n.p1); break;
      case PathNode::Kind::curve_to: {
        if (w.count == 0) return Error::InvalidState;
        const tess::Spline spline{w.latest, n.p1, n.p2, n.p3, tolerance, cull};
        e = spline.decompose([&](Point p) { return line_to(polygon, w, p); });
        break;
      }
      case PathNode::Kind::close_path:
        // Two points close too: their one edge would otherwise stay unpaired
        // and fill a band across the row to the next crossing.
        if (w.count >= 2) {
          if (!(w.latest == w.start)) e = polygon.add_edge(w.latest, w.start);
          // The count stays as it is, so a line after the close goes on from the start point.
          w.latest = w.start;
        }
        break;
    }
    if (e != Error::None) return e;
  }
  return Error::None;
}

Error fill(Allocator& allocator, Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes,
           const FillOptions& options) {
  if (nodes.empty()) return Error::None;
  // One-bit alpha cannot store partial coverage, so it overrides the caller's choice.
  const AntiAliasMode mode = surface.format == PixelFormat::alpha1 ? AntiAliasMode::none : options.anti_aliasing;
  tess::Polygon polygon;
  // Four matches the 4 x 4 samples per pixel.
  polygon.scale = mode == AntiAliasMode::none ? 1.0 : 4.0;
  // Curves wholly outside the surface (with a pixel to spare) flatten to their chord.
  const tess::CullBox cull{-1.0, -1.0, surface.width + 1.0, surface.height + 1.0};
  if (const Error e = fill_polygon(nodes, options.tolerance, polygon, cull); e != Error::None) return e;
  return rasterizer::run(allocator, surface, pattern, polygon, mode, options.fill_rule, options.op,
                         options.precision);
}

}  // namespace halvane::raster::painter
