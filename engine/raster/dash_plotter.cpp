// The dashed outline plotter: every sub-path walked along the dash pattern,
// one outline per on dash, and the last dash of a closed sub-path merged
// with its first where both meet at the start point.
#include <cmath>

#include "raster/stroke_plotter.h"

namespace halvane::raster::tess {

namespace {

// Tells how the sub-path began: pending until the first dash boundary, then started_off if a gap
// came first, or saved if an on dash did. close() chooses by it whether the two ends can merge.
enum class FirstDash { pending, started_off, saved };

struct DashedPlotter {
  const StrokeSettings& settings;
  Run run;
  Run saved;  // the sub-path's first on dash, kept unfinished
  DashState dash;
  FirstDash first_dash = FirstDash::pending;
  Point start_point;  // for started_off

  CullBox visible;
  double period = 0;  // user length after which the pattern repeats

  DashedPlotter(const StrokeSettings& s, std::optional<Pen>& pen, Polygon& polygon, const CullBox& box)
      : settings(s), visible(box) {
    // An odd pattern swaps on and off at each pass, so it repeats only after two: 4, 1, 2 has a
    // period of 14.
    for (double d : s.dashes) period += d;
    if (s.dashes.size() % 2) period *= 2;
    for (Run* r : {&run, &saved}) {
      r->settings = &s;
      // The runs hold the address of the caller's pen, so a pen made later, at the first curve, is
      // seen by both.
      r->pen = &pen;
      r->polygon = &polygon;
      r->reset();
    }
    dash.dashes = s.dashes;
    dash.offset = s.dash_offset;
  }

  // Draws a dash with no length, for which only the cap shows: the pen's outline for round, a box
  // of one line width for square, nothing for butt. The box is built in user space and then
  // transformed, so a skewing matrix skews it too.
  void plot_dotted(Run& r, Point p, Point direction) {
    if (settings.line_cap == CapMode::round) {
      if (const Pen* pen = r.pen_ptr())
        for (const auto& v : pen->vertices) r.outer.plot({p.x + v.point.x, p.y + v.point.y});
      r.emit_contour(r.outer);
    } else if (settings.line_cap == CapMode::square) {
      const Face face = Face::init(p, p, {direction.x, direction.y}, settings.transformation, settings.line_width);
      const Point e = apply_linear(settings.transformation,
                                   {face.user_slope.dx * face.half_width, face.user_slope.dy * face.half_width});
      r.outer.plot({face.p1_plus.x - e.x, face.p1_plus.y - e.y});
      r.outer.plot({face.p1_plus.x + e.x, face.p1_plus.y + e.y});
      r.outer.plot({face.p1_minus.x + e.x, face.p1_minus.y + e.y});
      r.outer.plot({face.p1_minus.x - e.x, face.p1_minus.y - e.y});
      r.emit_contour(r.outer);
    }
    r.outer.clear();
    r.outer.scale = settings.scale;
    r.first_turn_clockwise = r.first_turn_known = false;
  }

  // Dot, single segment or open joined run, as the window holds.
  void finish_run(Run& r) {
    // With three points the second and the next to last are the same one, which suits
    // plot_open_joined.
    const size_t n = r.count;
    if (n == 1) plot_dotted(r, r.points[0], r.direction);
    else if (n == 2) r.plot_single(r.points[0], r.points[1]);
    else if (n > 2) r.plot_open_joined(r.points[0], r.points[1], r.points[n - 2], r.points[n - 1]);
  }

  // Walks from the last point to p and cuts at each dash boundary. Dash state carries over to the
  // next call, so a dash can bend round a corner. Lengths are measured in user space: under a
  // scale of 2, a segment 10 long on the device uses up 5 of the pattern.
  Error line_to(JoinMode mode, Point p) {
    if (run.count == 0) return Error::InvalidState;
    const Point last = run.points[run.count - 1];
    if (p == last) return Error::None;
    run.direction = normalise({p.x - last.x, p.y - last.y});
    const Point v = apply_inverse_linear(settings.transformation, {p.x - last.x, p.y - last.y});
    // hypot is exact along an axis.
    const double L = std::hypot(v.x, v.y);
    const Point w = normalise(v);
    // Written this way, the test also stops on a NaN length.
    if (!(L > 0)) return Error::None;
    // The stretches of the segment outside the surface are walked a whole
    // number of periods at a time once a dash has started on them: the
    // pattern is the same after each period and nothing there is seen.
    double v0 = L, v1 = L;
    if (double t0, t1; clip_segment(visible, last, p, t0, t1)) v0 = t0 * L, v1 = t1 * L;
    bool restarted = false;
    double left = L, step = std::min(dash.remaining, left);
    for (;;) {
      // Before a boundary in this call the run may hold corners of earlier segments or the
      // sub-path's start, which a skip would lose.
      if (restarted && period > 0) {
        const double t = L - left;
        const double gap = t < v0 ? v0 - t : t > v1 ? L - t : 0;
        // Two periods are held back so that dashes next to the visible part are walked normally.
        // With a period of 10, t = 3 and v0 = 1000, the gap of 997 gives 97 periods and the walk
        // resumes at 973.
        const double periods = std::floor(gap / period) - 2;
        if (periods > 0) {
          left -= periods * period;
          const double at = L - left;
          const Point d = apply_linear(settings.transformation, {w.x * at, w.y * at});
          run.points[0] = {last.x + d.x, last.y + d.y};
          run.count = 1;
          step = std::min(dash.remaining, left);
        }
      }
      left -= step;
      const double t = L - left;
      const Point d = apply_linear(settings.transformation, {w.x * t, w.y * t});
      // The end uses p itself rather than the computed point, so rounding does not open a gap to
      // the next segment.
      const Point q = left <= 0 ? p : Point{last.x + d.x, last.y + d.y};
      if (!(q == run.points[run.count - 1])) run.push(q);
      // A new dash starts with one point and a straight stretch adds one more, so a third appears
      // only past a corner. Gaps gather points too but get no joins.
      if (dash.on && run.count > 2) {
        const size_t n = run.count;
        run.join(mode, run.points[n - 3], run.points[n - 2], run.points[n - 1]);
      }
      dash.remaining -= step;
      if (dash.remaining > 0) {
        step = std::min(dash.remaining, left);
        if (left <= 0) return Error::None;
        continue;
      }
      // Read before advance() moves on, since the cases below depend on the dash that has just
      // ended.
      const bool was_on = dash.on;
      dash.advance();
      dash.remaining = dash.dashes[dash.index];
      if (first_dash == FirstDash::pending && !was_on) {
        first_dash = FirstDash::started_off;
        // No boundary has been crossed before this, so the window's first point is still the
        // sub-path's start.
        start_point = run.points[0];
        run.reset();
      } else if (first_dash == FirstDash::pending) {
        // The first on dash is set aside undrawn, because a later close may have to join the last
        // dash to it.
        first_dash = FirstDash::saved;
        saved.count = run.count;
        for (size_t i = 0; i < 5; ++i) saved.points[i] = run.points[i];
        saved.outer = std::move(run.outer);
        saved.inner = std::move(run.inner);
        saved.direction = run.direction;
        saved.first_turn_clockwise = run.first_turn_clockwise;
        saved.first_turn_known = run.first_turn_known;
        run.reset();
      } else if (was_on) {
        finish_run(run);
        run.reset();
      }
      run.points[0] = q;
      run.count = 1;
      restarted = true;
      step = std::min(dash.remaining, left);
      if (left <= 0) return Error::None;
    }
  }

  // Ends an open sub-path: the first dash and the current one are drawn separately, each with its
  // own caps.
  Error finish() {
    if (first_dash == FirstDash::saved) {
      if (saved.count == 0) return Error::InvalidState;
      finish_run(saved);
      saved.reset();
      saved.count = 0;
    }
    first_dash = FirstDash::pending;
    if (dash.on && run.count >= 1) finish_run(run);
    run.reset();
    run.count = 0;
    return Error::None;
  }

  Error close() {
    if (run.count == 0) return Error::InvalidState;
    // Once a boundary is passed, run.points[0] is the start of the current dash, so the sub-path's
    // start comes from wherever it was kept.
    Point S = run.points[0];
    if (first_dash == FirstDash::started_off) S = start_point;
    if (first_dash == FirstDash::saved) {
      if (saved.count == 0) return Error::InvalidState;
      S = saved.points[0];
    }
    if (const Error e = line_to(settings.line_join, S); e != Error::None) return e;
    // The closing line can itself cross boundaries, so the count and first_dash are read only
    // after it.
    const size_t n = run.count;
    switch (first_dash) {
      case FirstDash::pending:
        if (dash.on) {
          if (n == 1) {
            plot_dotted(run, run.points[0], run.direction);
          } else if (n == 2) {
            run.plot_single(run.points[0], run.points[1]);
          } else {
            // No dash ended on the way round, so the outline is a ring without caps. The last
            // point equals the first, which makes n - 2 the corner before the start.
            run.join(settings.line_join, run.points[n - 2], run.points[0], run.points[1]);
            run.emit_contour(run.outer);
            run.emit_contour(run.inner);
          }
        }
        break;
      case FirstDash::started_off:
        // The sub-path began in a gap, so there is no first dash to merge with.
        if (dash.on) finish_run(run);
        break;
      case FirstDash::saved: {
        const size_t m = saved.count;
        if (dash.on && n >= 2) {
          if (m == 1) {
            // The first dash is a mere dot at the start point, which the last dash already
            // reaches.
            run.plot_open_joined(run.points[0], run.points[1], run.points[n - 2], run.points[n - 1]);
          } else if (n == 2) {
            // The last dash is one straight piece with no joins of its own, so the corner at S
            // goes into the saved outline and the merged dash starts at run.points[0].
            saved.join(settings.line_join, run.points[0], S, saved.points[1], true);
            saved.plot_open_joined(run.points[0], S, saved.points[m - 2], saved.points[m - 1]);
          } else {
            run.join(settings.line_join, run.points[n - 2], S, saved.points[1]);
            // The merged dash runs through the last dash and then the first. Outer points follow
            // that order, while the inner side is kept from end to start, so there the saved
            // points come first.
            for (const Point& p : saved.outer.points) run.outer.points.push_back(p);
            for (const Point& p : run.inner.points) saved.inner.points.push_back(p);
            saved.outer.points = std::move(run.outer.points);
            run.outer.clear();
            run.inner.clear();
            saved.plot_open_joined(run.points[0], run.points[1], saved.points[m - 2], saved.points[m - 1]);
          }
        } else {
          // The path returned to its start in a gap, or a dash began exactly there, so the first
          // dash is drawn alone.
          finish_run(saved);
        }
        saved.reset();
        saved.count = 0;
        break;
      }
    }
    run.reset();
    first_dash = FirstDash::pending;
    run.count = 0;
    return Error::None;
  }
};

}  // namespace

Error plot_dashed(std::span<const PathNode> nodes, const StrokeSettings& settings, std::optional<Pen>& pen,
                  Polygon& polygon, const CullBox& cull) {
  DashedPlotter plotter(settings, pen, polygon, cull);
  plotter.dash.start();
  for (const PathNode& node : nodes) {
    Error e = Error::None;
    switch (node.kind) {
      case PathNode::Kind::move_to:
        e = plotter.finish();
        // Each sub-path begins the pattern afresh, from the dash offset.
        plotter.dash.start();
        plotter.run.points[0] = node.p1;
        plotter.run.count = 1;
        break;
      case PathNode::Kind::line_to: e = plotter.line_to(settings.line_join, node.p1); break;
      case PathNode::Kind::curve_to: {
        if (plotter.run.count == 0) return Error::InvalidState;
        // Flattened curves are joined round whatever the line join is, so they need a pen even if
        // none was made before.
        if (!pen) pen = Pen::init(settings.transformation, settings.line_width, settings.tolerance);
        const Spline spline{plotter.run.points[plotter.run.count - 1], node.p1, node.p2, node.p3,
                            settings.tolerance, cull};
        e = spline.decompose([&](Point p) { return plotter.line_to(JoinMode::round, p); });
        break;
      }
      case PathNode::Kind::close_path: e = plotter.close(); break;
    }
    if (e != Error::None) return e;
  }
  // No move follows the last sub-path, so it is drawn here.
  return plotter.finish();
}

}  // namespace halvane::raster::tess
