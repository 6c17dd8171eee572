/*
 * Turns path nodes into the outline of their stroke and adds it to a polygon as edges. plot_solid
 * feeds points into a Run, whose small window always holds the first segment and the latest
 * corner. From the third point on, each new point makes join extend both sides of the line, outer
 * at its end and inner at its front. An open sub-path is then sewn into one contour with two caps,
 * while a closed one yields two separate contours. DashState tracks a position in a dash array.
 */
#include "raster/stroke_plotter.h"

#include <cmath>

namespace halvane::raster::tess {

namespace {
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Slope slope_of(Point a, Point b) {
  const Point d = normalise(sub(b, a));
  return {d.x, d.y};
}
}  // namespace

// Leaves points and count alone; the caller sets those when a sub-path starts or closes.
void Run::reset() {
  outer.clear();
  inner.clear();
  outer.scale = inner.scale = settings->scale;
  first_turn_clockwise = first_turn_known = false;
}

void Run::push(Point p) {
  if (count < 5) {
    points[count++] = p;
  } else {
    // With points P0 to P5 pushed, the window holds P0, P1, P3, P4, P5: the start cap needs the
    // first two, the next join the last three.
    points[2] = points[3];
    points[3] = points[4];
    points[4] = p;
  }
}

void Run::join(JoinMode mode, Point a, Point b, Point c, bool outer_front) {
  // A zero-length leg has no direction to join, yet it still fixes the orientation if none is
  // known.
  if (a == b || b == c) {
    if (!first_turn_known) first_turn_clockwise = false, first_turn_known = true;
    return;
  }
  const Transformation& t = settings->transformation;
  const Face in = Face::init(a, b, slope_of(a, b), t, settings->line_width);
  const Face out = Face::init(b, c, slope_of(b, c), t, settings->line_width);
  const int cmp = compare(in.dev_slope, out.dev_slope);
  const bool clockwise = cmp < 0;
  // The first turn decides which side is outer for the whole run. On a later turn the other way,
  // the outside of the corner goes to inner, so each contour stays on one side of the path.
  const bool first = first_turn_known ? first_turn_clockwise : clockwise;
  size_t front_at = 0;
  auto plot_outer = [&](Point p) {
    if (outer_front) outer.plot_at(front_at++, p);
    else outer.plot(p);
  };
  // Adding at the front stores this side backwards, so it can follow the end cap and lead back to
  // the start.
  auto plot_inner = [&](Point p) { inner.plot_front(p); };
  const bool same = clockwise == first;
  auto A = [&](Point p) { same ? plot_outer(p) : plot_inner(p); };
  auto B = [&](Point p) { same ? plot_inner(p) : plot_outer(p); };
  if (cmp == 0) {
    A(in.p1_plus);
    B(in.p1_minus);
  } else {
    const Point x_in = clockwise ? in.p1_minus : in.p1_plus;
    const Point x_out = clockwise ? out.p0_minus : out.p0_plus;
    bool bevel = true;
    if (mode == JoinMode::miter) {
      const Point d = normalise({in.dev_slope.dx, in.dev_slope.dy});
      const Point e = normalise({out.dev_slope.dx, out.dev_slope.dy});
      const double ml = settings->miter_limit;
      // The miter ratio squared is 2 / (1 + cos of the turn). A right angle has cosine 0 and
      // passes from a limit of about 1.415; a full reversal has cosine -1 and falls back to a
      // bevel at any finite limit, which also keeps intersect from dividing by zero.
      if (ml * ml * (1 + d.x * e.x + d.y * e.y) >= 2) {
        A(intersect(in, out, clockwise));
        bevel = false;
      }
    } else if (mode == JoinMode::round) {
      A(x_in);
      if (const Pen* p = pen_ptr())
        p->walk(p->vertex_iterator_for(in.dev_slope, out.dev_slope, clockwise), [&](const PenVertex& v) {
          A({b.x + v.point.x, b.y + v.point.y});
        });
      A(x_out);
      bevel = false;
    }
    if (bevel) {
      A(x_in);
      A(x_out);
    }
    B(clockwise ? in.p1_plus : in.p1_minus);
    // Passing through the corner point itself avoids intersecting the inside offset lines, whose
    // crossing may lie beyond a short segment.
    B(b);
    B(clockwise ? out.p0_plus : out.p0_minus);
  }
  if (!first_turn_known) first_turn_clockwise = first, first_turn_known = true;
}

void Run::emit_contour(Contour& contour) {
  const auto& pts = contour.points;
  for (size_t i = 0; i < pts.size(); ++i) {
    // Contour points are already scaled; the stroke polygon has scale 1.
    polygon->add_edge(pts[i], pts[(i + 1) % pts.size()]);
  }
  contour.clear();
}

void Run::plot_single(Point a, Point b) {
  const Face face = Face::init(a, b, slope_of(a, b), settings->transformation, settings->line_width);
  const Face rev = face.reversed();
  auto plot = [&](Point p) { outer.plot(p); };
  // The reversed face comes first, so the ring closes without crossing. For (0, 0) to (10, 0) at
  // width 2 with butt caps it runs (0, 1), (0, -1), (10, -1), (10, 1).
  cap(rev, plot, settings->line_cap, true, pen_ptr());
  cap(face, plot, settings->line_cap, true, pen_ptr());
  emit_contour(outer);
  outer.scale = settings->scale;
  first_turn_clockwise = first_turn_known = false;
}

void Run::plot_open_joined(Point a, Point b, Point c, Point d) {
  const Transformation& t = settings->transformation;
  const Face first = Face::init(a, b, slope_of(a, b), t, settings->line_width);
  const Face last = Face::init(c, d, slope_of(c, d), t, settings->line_width);
  // Starts each cap on the side that makes the start cap end on the outer side and the end cap
  // begin there.
  const bool minus_first = first_turn_clockwise || !first_turn_known;
  size_t at = 0;
  cap(first.reversed(), [&](Point p) { outer.plot_at(at++, p); }, settings->line_cap, minus_first, pen_ptr());
  cap(last, [&](Point p) { outer.plot(p); }, settings->line_cap, minus_first, pen_ptr());
  for (const Point& p : inner.points) outer.points.push_back(p);
  inner.clear();
  emit_contour(outer);
  reset();
}

bool dashes_usable(std::span<const double> dashes) {
  if (dashes.empty()) return false;
  bool positive = false;
  for (double d : dashes) {
    // NaN compares false with everything, so it needs its own test.
    if (d < 0 || std::isnan(d)) return false;
    positive = positive || d > 0;
  }
  return positive;
}

void DashState::advance() {
  index = index + 1 == dashes.size() ? 0 : index + 1;
  // The flag flips on the wrap too, so in an array of odd length an entry is drawn on one pass and
  // skipped on the next.
  on = !on;
}

void DashState::start() {
  index = 0;
  on = true;
  // Needs a usable dash array: with nothing but zeros a positive offset would never be worked off.
  // A negative r moves on to later entries, a too large one steps back.
  double r = dashes[0] - offset;
  for (;;) {
    if (r < 0) {
      advance();
      r += dashes[index];
    } else if (r > dashes[index]) {
      r -= dashes[index];
      index = index == 0 ? dashes.size() - 1 : index - 1;
      on = !on;
    } else {
      break;
    }
  }
  remaining = r;
}

Error plot_solid(std::span<const PathNode> nodes, const StrokeSettings& settings, std::optional<Pen>& pen,
                 Polygon& polygon, const CullBox& cull) {
  Run run;
  run.settings = &settings;
  run.pen = &pen;
  run.polygon = &polygon;
  run.reset();
  auto finish = [&] {
    const size_t n = run.count;
    // A lone point matches neither case and draws nothing.
    if (n == 2) run.plot_single(run.points[0], run.points[1]);
    else if (n > 2) run.plot_open_joined(run.points[0], run.points[1], run.points[n - 2], run.points[n - 1]);
    run.reset();
  };
  auto line_to = [&](Point p, JoinMode mode) -> Error {
    if (run.count == 0) return Error::InvalidState;
    // Dropping repeated points keeps zero-length segments out of the window.
    if (p == run.points[run.count - 1]) return Error::None;
    const size_t old = run.count;
    run.push(p);
    if (old >= 2) {
      const size_t n = run.count;
      run.join(mode, run.points[n - 3], run.points[n - 2], run.points[n - 1]);
    }
    return Error::None;
  };
  for (const PathNode& node : nodes) {
    switch (node.kind) {
      case PathNode::Kind::move_to:
        if (run.count != 0) finish();
        run.points[0] = node.p1;
        run.count = 1;
        break;
      case PathNode::Kind::line_to:
        if (const Error e = line_to(node.p1, settings.line_join); e != Error::None) return e;
        break;
      case PathNode::Kind::curve_to: {
        if (run.count == 0) return Error::InvalidState;
        // Pieces of a curve are joined round whatever the line join is, so a pen is needed even
        // for miter strokes; it is built once and kept.
        if (!pen) pen = Pen::init(settings.transformation, settings.line_width, settings.tolerance);
        const Spline spline{run.points[run.count - 1], node.p1, node.p2, node.p3, settings.tolerance, cull};
        if (const Error e = spline.decompose([&](Point p) { return line_to(p, JoinMode::round); });
            e != Error::None)
          return e;
        break;
      }
      case PathNode::Kind::close_path: {
        const size_t n = run.count;
        if (n == 1) {
          if (settings.line_cap == CapMode::round && run.pen_ptr() != nullptr) {
            for (const auto& v : run.pen_ptr()->vertices)
              run.outer.plot({run.points[0].x + v.point.x, run.points[0].y + v.point.y});
            run.emit_contour(run.outer);
          }
        } else if (n == 2) {
          run.plot_single(run.points[0], run.points[1]);
        } else if (n > 2) {
          const Point first = run.points[0], second = run.points[1];
          // If the path already returned to its start, only that corner is missing; otherwise the
          // closing segment adds a corner at each of its ends.
          if (run.points[n - 1] == first) {
            run.join(settings.line_join, run.points[n - 2], first, second);
          } else {
            const Point before = run.points[n - 2], last = run.points[n - 1];
            run.join(settings.line_join, before, last, first);
            run.join(settings.line_join, last, first, second);
          }
          run.emit_contour(run.outer);
          run.emit_contour(run.inner);
        }
        run.reset();
        // Without a current point, a line or curve after a close gives InvalidState until the next
        // move.
        run.count = 0;
        break;
      }
    }
  }
  if (run.count != 0) finish();
  return Error::None;
}

}  // namespace halvane::raster::tess
