// Polygons of straight edges in a fixed scale, curve flattening, and the
// contours strokes assemble their outlines in.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "raster/error.h"
#include "raster/transformation.h"

namespace halvane::raster::tess {

struct Edge {
  double y0 = 0, y1 = 0;  // start and end y, scaled; never equal
  double x_top = 0;       // x at the end with the smaller y
  double dx_dy = 0;
  double top() const { return y0 < y1 ? y0 : y1; }
  double bottom() const { return y0 < y1 ? y1 : y0; }
  bool downward() const { return y0 < y1; }
};

struct Polygon {
  std::vector<Edge> edges;
  double scale = 1;
  double extent_top = 0, extent_bottom = 0, extent_left = 0, extent_right = 0;

  Error add_edge(Point start, Point end);
  // Whether the polygon's pixel box reaches into a box of width x height pixels.
  bool in_box(double scale, int32_t width, int32_t height) const;
};

// Where flattening hands its points; returns an error to stop.
using LineTo = std::function<Error(Point)>;

// Pieces whose control hull lies wholly outside `cull` (device units of the
// curve's own points) are taken as flat: the chord and the curve enclose no
// point outside the hull, so fills and strokes beyond it are unchanged, and
// a far-off huge curve costs no more than a line.
struct CullBox {
  double left = -1e300, top = -1e300, right = 1e300, bottom = 1e300;
};

// The part [t0, t1] (fractions of the way from a to b) of a segment inside
// the box; false when none of it is.
bool clip_segment(const CullBox& box, Point a, Point b, double& t0, double& t1);

// The length of a path's segments (curves by their control polygons) inside
// the box: what a dash walk over the path sees.
template <class Nodes>
double visible_length(const Nodes& nodes, const CullBox& box) {
  double total = 0;
  Point at{}, start{};
  auto seg = [&](Point a, Point b) {
    double t0, t1;
    if (clip_segment(box, a, b, t0, t1)) total += (t1 - t0) * std::hypot(b.x - a.x, b.y - a.y);
  };
  for (const auto& n : nodes) {
    switch (n.kind) {
      case decltype(n.kind)::move_to: at = start = n.p1; break;
      case decltype(n.kind)::line_to: seg(at, n.p1), at = n.p1; break;
      case decltype(n.kind)::curve_to: seg(at, n.p1), seg(n.p1, n.p2), seg(n.p2, n.p3), at = n.p3; break;
      default: seg(at, start), at = start; break;
    }
  }
  return total;
}

struct Spline {
  Point a, b, c, d;
  double tolerance = 0.1;
  CullBox cull;
  Error decompose(const LineTo& line_to) const;
};

// A ring of points (a deque stands in for the linked list: caps go in at the
// front and the inner side grows at its front).
struct Contour {
  std::deque<Point> points;
  double scale = 1;
  void plot(Point p) { points.push_back({p.x * scale, p.y * scale}); }
  void plot_front(Point p) { points.push_front({p.x * scale, p.y * scale}); }
  void plot_at(size_t index, Point p) {
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), Point{p.x * scale, p.y * scale});
  }
  size_t size() const { return points.size(); }
  void clear() { points.clear(); }
};

}  // namespace halvane::raster::tess
