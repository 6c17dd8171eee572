// Points and affine matrices: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
#pragma once

namespace halvane::raster {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Transformation {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  static Transformation identity() { return {}; }
  bool operator==(const Transformation&) const = default;
  bool is_identity() const { return *this == Transformation{}; }

  Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  // The linear part only: for distances and directions.
  Point apply_distance(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
};

}  // namespace halvane::raster
