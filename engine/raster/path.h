// Paths of device-space nodes, and the drawing context that builds and draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/pattern.h"
#include "raster/surface.h"
#include "raster/transformation.h"

namespace halvane::raster {

struct PathNode {
  enum class Kind : uint8_t { move_to, line_to, curve_to, close_path };
  Kind kind = Kind::move_to;
  Point p1, p2, p3;  // move_to and line_to use p1; curve_to the three

  static PathNode move(Point p) { return {Kind::move_to, p, {}, {}}; }
  static PathNode line(Point p) { return {Kind::line_to, p, {}, {}}; }
  static PathNode curve(Point a, Point b, Point c) { return {Kind::curve_to, a, b, c}; }
  static PathNode close() { return {Kind::close_path, {}, {}, {}}; }
  Point end() const { return kind == Kind::curve_to ? p3 : p1; }
};

struct Path {
  std::vector<PathNode> nodes;
  std::optional<Point> initial_point;
  std::optional<Point> current_point;
  double tolerance = 0.1;
  Transformation transformation;

  Error move_to(double x, double y);
  Error line_to(double x, double y);
  Error curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
  Error close_path();
  // The arc generator's callbacks: a line to the current point is skipped.
  Error arc_line_to(double x, double y);
  Error arc_curve_to(double x1, double y1, double x2, double y2, double x3, double y3);

  // User point to stored device point: clamped to the 24-bit range, transformed.
  Point device(double x, double y) const;
};

// Draws the circular arc from angle a1 to a2 (radians, y down) as cubic curves.
Error arc_in_direction(Path& path, const Transformation& transformation, double tolerance, double xc, double yc,
                       double r, double a1, double a2);

// The inverse of an affine matrix, or nothing when it has none.
std::optional<Transformation> invert(const Transformation& m);

struct Context {
  Allocator* alloc = nullptr;
  Surface* surface = nullptr;
  Path path;
  Pattern pattern;
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  Dither::Type dither = Dither::Type::none;
  FillRule fill_rule = FillRule::non_zero;
  bool hairline = false;
  CapMode line_cap = CapMode::butt;
  JoinMode line_join = JoinMode::miter;
  double line_width = 2.0;
  double miter_limit = 10.0;
  std::span<const double> dashes;
  double dash_offset = 0;
  Operator op = Operator::src_over;
  Precision precision = Precision::integer;
  double tolerance = 0.1;
  Transformation transformation;

  static Context init(Allocator& allocator, Surface& surface);
  void deinit();

  // Sets both copies of the transformation (the path's moves points, the
  // context's shapes the pen and maps gradients).
  void set_transformation(const Transformation& m) { transformation = path.transformation = m; }
  void set_source(const Pattern& source);

  Error move_to(double x, double y) { return path.move_to(x, y); }
  Error line_to(double x, double y) { return path.line_to(x, y); }
  Error curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    return path.curve_to(x1, y1, x2, y2, x3, y3);
  }
  Error arc(double xc, double yc, double radius, double angle1, double angle2);
  Error close_path() { return path.close_path(); }

  Error fill();
  Error stroke();

  // The source as a fill or stroke takes it: wrapped in a dither when asked.
  Pattern prepared_source() const;
};

}  // namespace halvane::raster
