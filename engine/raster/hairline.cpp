// Hairline strokes: the path flattened into device-space polylines (dashed
// in device pixels when asked) and every segment drawn one pixel wide, with
// Bresenham's line or, anti-aliased, Xiaolin Wu's.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "raster/painter.h"
#include "raster/rasterizer.h"
#include "raster/stride_compositor.h"
#include "raster/stroke_plotter.h"
#include "raster/tess.h"

namespace halvane::raster::painter {

namespace {

using Polyline = std::vector<Point>;

// Collects device-space polylines, each one a separate run of drawn pixels. window[0] keeps the
// start of the subpath and window[1] the newest point, which is all that close_path and the next
// line need. current is the run still being built, and done holds the finished ones.
struct Flattener {
  std::vector<Polyline> done;
  Polyline current;
  Point window[2];
  size_t window_count = 0;
  std::optional<tess::DashState> dash;
  tess::CullBox visible;
  double period = 0;

  // The first point stays and the second slot is overwritten: after points A, B, C the window
  // holds A and C.
  void add_window(Point p) {
    if (window_count < 2) window[window_count++] = p;
    else window[1] = p;
  }
  // Needs window_count above zero, so callers test it before asking.
  Point current_point() const { return window[window_count - 1]; }

  // Walks the segment from one dash boundary to the next, carrying the dash index and the
  // remaining length over to the following segment so that the pattern runs on round corners.
  void dashed_line(Point from, Point to) {
    const Point d{to.x - from.x, to.y - from.y};
    // hypot is exact along an axis.
    const double L = std::hypot(d.x, d.y);
    const Point u = tess::normalise(d);
    // Written as a negation so that a NaN length returns here as well as a zero one.
    if (!(L > 0)) return;
    // Off the surface, whole periods are skipped once a dash has started
    // there (as the outline plotter does).
    double v0 = L, v1 = L;
    // v0 and v1 bound the visible stretch as distances along the segment. When nothing is visible
    // both stay at L, so the whole segment counts as lying before the visible part.
    if (double t0, t1; tess::clip_segment(visible, from, to, t0, t1)) v0 = t0 * L, v1 = t1 * L;
    bool restarted = false;
    double left = L, step = std::min(dash->remaining, left);
    for (;;) {
      if (restarted && period > 0) {
        const double t = L - left;
        const double gap = t < v0 ? v0 - t : t > v1 ? L - t : 0;
        // Whole periods leave the dash index and remaining length as they were, so skipping them
        // keeps the phase. Two are held back as a margin: a gap of 100 with a period of 8 gives 12
        // - 2 = 10 periods, so 80 pixels are skipped.
        const double periods = std::floor(gap / period) - 2;
        if (periods > 0) {
          left -= periods * period;
          step = std::min(dash->remaining, left);
          // At this point current is empty or holds just the start of a dash, which has to move
          // along with the skip; otherwise a line would be drawn across the skipped stretch.
          if (!current.empty()) current = {Point{from.x + u.x * (L - left), from.y + u.y * (L - left)}};
        }
      }
      left -= step;
      // Computed from the segment's start each time, so rounding does not build up over many
      // dashes.
      const Point q{from.x + u.x * (L - left), from.y + u.y * (L - left)};
      if (!(q == current_point())) add_window(q);
      if (dash->on) current.push_back(q);
      dash->remaining -= step;
      if (dash->remaining <= 0) {
        dash->advance();
        dash->remaining = dash->dashes[dash->index];
        // At the end of a gap this stores an empty polyline, which the drawing loop passes over.
        // The clear is needed because a moved-from vector has no specified contents.
        done.push_back(std::move(current));
        current.clear();
        if (dash->on) current.push_back(q);
        restarted = true;
      }
      step = std::min(dash->remaining, left);
      // Tested after the boundary handling, so a dash ending exactly at the segment's end is
      // closed before the next segment starts.
      if (left <= 0) return;
    }
  }

  Error line_to(Point p) {
    if (window_count == 0) return Error::InvalidState;
    // Repeated points are dropped, so they add no zero-length segments.
    if (p == current_point()) return Error::None;
    if (dash) {
      dashed_line(current_point(), p);
    } else {
      current.push_back(p);
      add_window(p);
    }
    return Error::None;
  }
};

int32_t round_i(double v) {
  const double r = std::round(v);
  // The negated test also sends NaN to the minimum. Both limits are tested before the cast, which
  // is undefined for values outside the int32_t range.
  if (!(r > -2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Cuts a segment to the surface widened by a margin (Liang-Barsky), so a line
// far outside costs nothing and one crossing the surface from far away costs
// only its visible length. False when nothing of it is near the surface.
bool clip(Point& a, Point& b, double W, double H) {
  // A cut end lies two pixels outside the surface, so the full pixel drawn at each end of a
  // segment does not show up where a line was merely cut.
  const double margin = 2;
  double t0, t1;
  if (!tess::clip_segment({.left = -margin, .top = -margin, .right = W + margin, .bottom = H + margin}, a, b, t0, t1))
    return false;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // b is also measured from the original start, so that must be saved before a changes. With W =
  // 10, a line from x = -100 to 100 has t0 = 0.49 and t1 = 0.56, giving -2 and 12.
  const Point a0 = a;
  if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

struct Drawer {
  Surface& s;
  const Pattern& pattern;
  Operator op;
  Precision precision;
  bool aa;

  void full(int32_t x, int32_t y, int32_t n = 1) { rasterizer::composite_opaque(op, s, pattern, x, y, n, precision); }
  void partial(int32_t x, int32_t y, uint8_t opacity) {
    rasterizer::composite_opacity(op, s, pattern, x, y, 1, precision, opacity);
  }

  void segment(Point pa, Point pb) {
    const int32_t W = s.width, H = s.height;
    if (!clip(pa, pb, W, H)) return;
    int32_t x0 = round_i(pa.x), y0 = round_i(pa.y), x1 = round_i(pb.x), y1 = round_i(pb.y);
    if (x0 == x1) {
      const int32_t from = std::max(std::min(std::min(y0, y1), H - 1), 0);
      const int32_t to = std::max(std::min(std::max(y0, y1), H - 1), 0);
      // Tests the unclamped ends, since clamping would pull a line lying wholly outside onto the
      // border row.
      if (x0 < 0 || x0 >= W || std::max(y0, y1) < 0 || std::min(y0, y1) >= H) return;
      for (int32_t y = from; y <= to; ++y) full(x0, y);
      return;
    }
    if (y0 == y1) {
      if (y0 < 0 || y0 >= H || std::max(x0, x1) < 0 || std::min(x0, x1) >= W) return;
      const int32_t from = std::max(std::min(std::min(x0, x1), W - 1), 0);
      const int32_t to = std::max(std::min(std::max(x0, x1), W - 1), 0);
      full(from, y0, to - from + 1);
      return;
    }
    const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
    const bool steep = dx < dy;
    // Major coordinate increasing.
    if (steep ? y0 > y1 : x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    if (!aa) {
      if (!steep) {
        const int32_t s_ = y1 > y0 ? 1 : -1;
        // The sign of err decides when to step to the next row, and a tie stays. From (0, 0) to
        // (4, 2) err runs 0, 4, 0, 4, 0 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1), (4, 2).
        int64_t err = 2 * dy - dx;
        for (int32_t x = x0, y = y0; x <= x1; ++x) {
          full(x, y);
          if (err > 0) y += s_, err += 2 * dy - 2 * dx;
          else err += 2 * dy;
        }
      } else {
        const int32_t s_ = x1 > x0 ? 1 : -1;
        int64_t err = 2 * dx - dy;
        for (int32_t y = y0, x = x0; y <= y1; ++y) {
          full(x, y);
          if (err > 0) x += s_, err += 2 * dx - 2 * dy;
          else err += 2 * dx;
        }
      }
      return;
    }
    const int64_t major = steep ? dy : dx, minor = steep ? dx : dy;
    // Minor-axis advance per major step as a 16-bit fraction. An exact diagonal would give 65536,
    // so it is held at 65535. The sum with acc then stays below twice 65536, and one subtraction
    // is enough to wrap it.
    const uint32_t g = minor == major ? 65535u : static_cast<uint32_t>(minor * 65536 / major);
    full(x0, y0);
    uint32_t acc = 0;
    if (!steep) {
      const int32_t s_ = y1 > y0 ? 1 : -1;
      for (int32_t x = x0 + 1, y = y0; x < x1; ++x) {
        acc += g;
        if (acc > 65535) acc -= 65536, y += s_;
        // The top byte of the fraction splits 255 between two neighbouring pixels. From (0, 0) to
        // (4, 1) g is 16384, so x = 1 gets 191 and 64, x = 2 gets 127 and 128, and x = 3 gets 63
        // and 192.
        const uint8_t i = static_cast<uint8_t>(acc >> 8);
        partial(x, y, static_cast<uint8_t>(255 - i));
        partial(x, y + s_, i);
      }
    } else {
      const int32_t s_ = x1 > x0 ? 1 : -1;
      for (int32_t y = y0 + 1, x = x0; y < y1; ++y) {
        acc += g;
        if (acc > 65535) acc -= 65536, x += s_;
        const uint8_t i = static_cast<uint8_t>(acc >> 8);
        partial(x, y, static_cast<uint8_t>(255 - i));
        partial(x + s_, y, i);
      }
    }
    full(x1, y1);
  }
};

}  // namespace

// Flattens the whole path before drawing anything, so a path refused with an error leaves the
// surface untouched.
Error hairline(Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes, const StrokeOptions& o) {
  Flattener f;
  std::vector<double> dashes(o.dashes.begin(), o.dashes.end());
  if (tess::dashes_usable(o.dashes)) {
    f.dash.emplace();
    f.dash->dashes = dashes;
    double period = 0;
    for (double d : dashes) period += d;
    // With an odd count the on and off roles swap on each pass, so the pattern repeats only after
    // two: {1, 2, 3} has a period of 12.
    if (dashes.size() % 2) period *= 2;
    // fmod keeps the sign: with a period of 6, an offset of 20 becomes 2 and -20 becomes -2.
    f.dash->offset = !std::isfinite(o.dash_offset) ? 0
                     : std::fabs(o.dash_offset) > period ? std::fmod(o.dash_offset, period)
                                                        : o.dash_offset;
  }
  const double tolerance = std::isnan(o.tolerance) || o.tolerance <= 0 ? 0.001 : o.tolerance;
  const tess::CullBox cull{-2.0, -2.0, surface.width + 2.0, surface.height + 2.0};
  f.visible = cull;
  if (f.dash) {
    for (double d : dashes) f.period += d;
    if (dashes.size() % 2) f.period *= 2;
    // A period under a quarter pixel is stretched to one, ratios kept: finer
    // dashes cannot be told apart from it, and each boundary costs a step.
    const double steps = tess::visible_length(nodes, cull) / f.period * static_cast<double>(dashes.size());
    if (f.period < 0.25 || steps > (1 << 20)) {
      // The second term caps the estimated number of boundaries at 2^20. Dashes, offset and period
      // scale together to keep the phase: {0.05, 0.05} has k = 2.5 and becomes {0.125, 0.125}.
      const double k = std::max(0.25 / f.period, steps / (1 << 20));
      for (double& d : dashes) d *= k;
      f.dash->offset *= k;
      f.period *= k;
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PathNode& n = nodes[i];
    Error e = Error::None;
    switch (n.kind) {
      case PathNode::Kind::move_to:
        if (!f.current.empty()) {
          f.done.push_back(std::move(f.current));
          f.current.clear();
        }
        f.window_count = 0;
        if (f.dash) f.dash->start();
        // A move_to that ends the path starts nothing, so it must not leave a single point to be
        // drawn as a dot.
        if (i + 1 == nodes.size()) break;
        if (!f.dash || f.dash->on) f.current.push_back(n.p1);
        f.add_window(n.p1);
        break;
      case PathNode::Kind::line_to: e = f.line_to(n.p1); break;
      case PathNode::Kind::curve_to: {
        if (f.window_count == 0) return Error::InvalidState;
        const tess::Spline spline{f.current_point(), n.p1, n.p2, n.p3, tolerance, cull};
        e = spline.decompose([&](Point p) { return f.line_to(p); });
        break;
      }
      case PathNode::Kind::close_path:
        // Nothing to close when no line has left the start or the last point is already back on
        // it.
        if (f.window_count <= 1 || f.current_point() == f.window[0]) break;
        if (f.dash) {
          f.dashed_line(f.current_point(), f.window[0]);
        } else {
          f.current.push_back(f.window[0]);
          f.add_window(f.window[0]);
        }
        break;
    }
    if (e != Error::None) return e;
  }
  if (!f.current.empty()) f.done.push_back(std::move(f.current));
  Drawer d{surface, pattern, o.op, compositor::precision_for(o.op, o.precision), o.anti_aliasing != AntiAliasMode::none};
  for (const auto& line : f.done) {
    // A lone point has no segment, so it is drawn as one pixel, with its own bounds check because
    // it bypasses segment and its clipping.
    if (line.size() == 1) {
      const int32_t x = round_i(line[0].x), y = round_i(line[0].y);
      if (x >= 0 && y >= 0 && x < surface.width && y < surface.height) d.full(x, y);
      continue;
    }
    for (size_t k = 0; k + 1 < line.size(); ++k) d.segment(line[k], line[k + 1]);
  }
  return Error::None;
}

}  // namespace halvane::raster::painter
