// The outline plotters of a stroke: the run of points one dash (or one solid
// sub-path) covers, its two sides as contours, joins, caps and closing.
#pragma once

#include <optional>
#include <span>

#include "raster/path.h"
#include "raster/stroke_geometry.h"
#include "raster/tess.h"

namespace halvane::raster::tess {

struct StrokeSettings {
  Transformation transformation;
  std::span<const double> dashes;
  double dash_offset = 0;
  double miter_limit = 10;
  double scale = 1;
  double line_width = 2;
  double tolerance = 0.1;
  CapMode line_cap = CapMode::butt;
  JoinMode line_join = JoinMode::miter;
};

// One run: its point window, its two sides and its orientation flags.
struct Run {
  const StrokeSettings* settings = nullptr;
  std::optional<Pen>* pen = nullptr;  // shared by the runs of one stroke
  Polygon* polygon = nullptr;
  Point points[5];
  size_t count = 0;
  Contour outer, inner;
  bool first_turn_clockwise = false, first_turn_known = false;
  Point direction{0, -1};

  void reset();
  // Joins a->b to b->c at b. With `outer_front`, outer-side points go in
  // front of the outer contour's first node instead of at its end.
  void join(JoinMode mode, Point a, Point b, Point c, bool outer_front = false);
  void plot_single(Point a, Point b);
  void plot_open_joined(Point a, Point b, Point c, Point d);
  void emit_contour(Contour& contour);
  // Adds p to the window: the first segment stays, the last three move.
  void push(Point p);
  const Pen* pen_ptr() const { return pen != nullptr && *pen ? &**pen : nullptr; }
};

// Solid outline of every sub-path of `nodes` into `polygon`.
Error plot_solid(std::span<const PathNode> nodes, const StrokeSettings& settings, std::optional<Pen>& pen,
                 Polygon& polygon, const CullBox& cull);
// Dashed outline (dash lengths in user space).
Error plot_dashed(std::span<const PathNode> nodes, const StrokeSettings& settings, std::optional<Pen>& pen,
                  Polygon& polygon, const CullBox& cull);

// Dash position: the entry, what is left of it, and whether it is drawn.
struct DashState {
  std::span<const double> dashes;
  double offset = 0;
  size_t index = 0;
  double remaining = 0;
  bool on = true;
  void start();
  void advance();  // to the next entry
};

// Whether a dash array is usable: not empty, nothing negative, something positive.
bool dashes_usable(std::span<const double> dashes);

}  // namespace halvane::raster::tess
