// The stroker's primitives: directions, one stroked segment with its offset
// corners (a face), caps, and the pen polygon that rounds joins and caps.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "raster/pattern.h"
#include "raster/transformation.h"

namespace halvane::raster::tess {

struct Slope {
  double dx = 0, dy = 0;
};
// -1, 0 or +1: the turn from a to b is clockwise when this is negative.
int compare(Slope a, Slope b);
Point normalise(Point v);

struct Face {
  Point p0, p1;
  double line_width = 0;
  Slope dev_slope, user_slope;
  double half_width = 0;
  Point p0_plus, p0_minus, p1_plus, p1_minus;
  Transformation transformation;

  static Face init(Point p0, Point p1, Slope dev_slope, const Transformation& t, double line_width);
  // The face from p1 back to p0.
  Face reversed() const;
};

Point intersect(const Face& a, const Face& b, bool minus_side);

struct PenVertex {
  Point point;
  Slope slope_in, slope_out;
};

struct Pen {
  std::vector<PenVertex> vertices;

  // Vertices are capped: 1024 keep a pen of ten thousand pixels within a
  // twentieth of a pixel of its circle, and every round cap and join walks them.
  static constexpr size_t kMaxVertices = 1024;
  static Pen init(const Transformation& t, double line_width, double tolerance);
  bool empty() const { return vertices.empty(); }

  struct Iterator {
    size_t index = 0, stop = 0;
    bool clockwise = true;
  };
  Iterator vertex_iterator_for(Slope in, Slope out, bool clockwise) const;
  // Calls f with every vertex the iterator visits, in walking order.
  void walk(Iterator it, const std::function<void(const PenVertex&)>& f) const;
};

// The longest half axis of a circle of radius r after the linear part of t.
double major_axis(const Transformation& t, double r);
Point apply_linear(const Transformation& t, Point v);
Point apply_inverse_linear(const Transformation& t, Point v);

// The cap at the face's end p1, from one end corner round to the other.
void cap(const Face& face, const std::function<void(Point)>& plot, CapMode mode, bool minus_first, const Pen* pen);

}  // namespace halvane::raster::tess
