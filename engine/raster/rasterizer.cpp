/*
 * Fills a polygon into a surface in one of three ways: by pixel centres, by counting 4 x 4 samples
 * per pixel in run-length rows, or through a temporary mask at four times the size. Each way
 * builds a Scan, which yields the sorted span ends of one sample row at a time, and turns those
 * spans into composited pixels. A Scan must be started before its first row and asked for rows in
 * increasing order, because the active edges carry over from row to row. It also reorders the
 * polygon's edge array, so the polygon serves as working storage here.
 */
#include "raster/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "raster/stride_compositor.h"

namespace halvane::raster::rasterizer {

using compositor::RGBA16;
using compositor::StrideCompositor;
using Operand = StrideCompositor::Operand;

// With a transparent source all four of these give a transparent result, so plain clearing can
// stand in for them where the polygon is absent. direct clears the gaps in each row, multisample
// clears around its box, and supersample widens its mask to the whole surface.
bool is_unbounded(Operator op) {
  return op == Operator::src_in || op == Operator::dst_in || op == Operator::src_out || op == Operator::dst_atop;
}

namespace {

// std::round takes halves away from zero: 2.5 gives 3 and 2.4 gives 2, so a pixel centre exactly
// on a left edge is out and one exactly on a right edge is in. Casting a double beyond the int32_t
// range is undefined, hence the limits; the negated comparison also sends NaN to the lower one.
int32_t round_away(double v) {
  const double r = std::round(v);
  if (!(r > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// std::clamp needs lo no greater than hi, and both bounds must fit int32_t for the narrowing to
// keep the value.
int32_t clamp_i(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

// Truncates where round_away rounds; callers pass values that floor or ceil has already made
// whole.
int32_t saturate(double v) {
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Zero and negative lengths are nothing to do, so callers can pass the distance between two
// columns unchecked.
void clear_run(Surface& s, int32_t x, int32_t y, int32_t n) {
  if (n > 0) s.paint_stride(x, y, static_cast<size_t>(n), Pixel{0, PixelFormat::rgba});
}

// Gradients and dithers vary with position, so they are given the run's first pixel; a solid
// colour needs no position.
Operand pattern_operand(const Pattern& p, int32_t x, int32_t y) {
  switch (p.kind) {
    case Pattern::Kind::solid: return Operand::of_pixel(p.pixel);
    case Pattern::Kind::gradient: return Operand::of_gradient(p.gradient, x, y);
    case Pattern::Kind::dither: return Operand::of_dither(p.dither, x, y);
  }
  return Operand::of_pixel(p.pixel);
}

// Formats without alpha are opaque whatever their value. The four-byte ones with alpha hold it in
// the top byte, the alpha-only ones in their low bits, so alpha4 is opaque at 15.
bool opaque(Pixel p) {
  switch (p.format) {
    case PixelFormat::xrgb:
    case PixelFormat::rgb: return true;
    case PixelFormat::argb:
    case PixelFormat::rgba: return (p.value >> 24) == 255;
    case PixelFormat::alpha8: return (p.value & 0xFF) == 255;
    case PixelFormat::alpha4: return (p.value & 15) == 15;
    case PixelFormat::alpha2: return (p.value & 3) == 3;
    case PixelFormat::alpha1: return (p.value & 1) == 1;
  }
  return false;
}

// An opaque source under src_over replaces the destination just as src does, so at full coverage
// the pixel can be written without reading what is there.
bool plain_fill(Operator op, const Pattern& p) {
  return p.kind == Pattern::Kind::solid && (op == Operator::src || (op == Operator::src_over && opaque(p.pixel)));
}

// The scan engine: the edges active on a sample row, their crossings, and
// the rows at which the active set can change.
struct Scan {
  tess::Polygon& polygon;
  std::vector<int32_t> crossings;
  // Kept sorted and without duplicates, as the binary searches here and in start rely on the
  // order.
  std::vector<int32_t> breakpoints;
  // Edges [0, active) of the polygon cross the current sample row; they lie within the first count
  // edges.
  size_t active = 0;
  // Index of the breakpoint whose row triggers the next rebuild of the active set.
  size_t next_break = 0;
  // row returns this by reference, so a result lasts only until the next call.
  std::vector<int32_t> kept;

  // Only edges reaching into sample rows first_row to last_row take part:
  // they are moved to the front of the edge array and the rest ignored.
  size_t count = 0;

  Scan(tess::Polygon& p, int32_t first_row, int32_t last_row) : polygon(p) {
    const double lo = first_row + 0.5, hi = last_row + 0.5;
    // Matches the test in row: a top exactly on the last sample is out, a bottom exactly on the
    // first one is in.
    for (size_t i = 0; i < p.edges.size(); ++i)
      if (p.edges[i].top() < hi && p.edges[i].bottom() >= lo) std::swap(p.edges[count++], p.edges[i]);
    crossings.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const auto& e = p.edges[i];
      for (double v : {e.top(), e.bottom()}) {
        // The rounded end is the first row whose sample lies past it, which is where the edge
        // starts or stops counting. A top at 1.4 gives row 1, sampled at 1.5; a top at 1.5 gives
        // row 2.
        const int32_t r = round_away(v);
        const auto at = std::lower_bound(breakpoints.begin(), breakpoints.end(), r);
        if (at == breakpoints.end() || *at != r) breakpoints.insert(at, r);
      }
    }
  }

  // False when no breakpoint is at or after `first_row`.
  bool start(int32_t first_row) {
    const auto at = std::lower_bound(breakpoints.begin(), breakpoints.end(), first_row);
    if (at == breakpoints.end()) return false;
    next_break = static_cast<size_t>(at - breakpoints.begin());
    // Stepping back one makes the first call to row build the active set even when its edges began
    // earlier. With breakpoints 0 and 10 and first_row 4, the search finds 10, and going back to 0
    // triggers the rebuild at row 4.
    if (next_break > 0) --next_break;
    return true;
  }

  // Kept crossings of sample row r, sorted, after the fill rule.
  const std::vector<int32_t>& row(int32_t r, FillRule rule) {
    const double y = r + 0.5;
    if (breakpoints[next_break] <= r) {
      auto& edges = polygon.edges;
      active = 0;
      // The set is rebuilt from scratch for this y, so lagging a breakpoint behind costs time but
      // not correctness. Where one edge ends exactly on a sample and the next begins there, only
      // the ending one counts, which keeps the crossings paired.
      for (size_t i = 0; i < count; ++i)
        if (edges[i].top() < y && y <= edges[i].bottom()) std::swap(edges[active++], edges[i]);
      // The index stays on the last breakpoint, so it remains valid for rows below the polygon.
      if (next_break + 1 < breakpoints.size()) ++next_break;
    }
    struct Crossing {
      int32_t x;
      bool down;
    };
    // One buffer per thread, reused by successive rows to avoid allocating; it is cleared first,
    // so nothing carries over.
    thread_local std::vector<Crossing> cs;
    cs.clear();
    for (size_t i = 0; i < active; ++i) {
      const auto& e = polygon.edges[i];
      cs.push_back({round_away(e.x_top + e.dx_dy * (y - e.top())), e.downward()});
    }
    std::sort(cs.begin(), cs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    kept.clear();
    if (rule == FillRule::even_odd) {
      for (const auto& c : cs) kept.push_back(c.x);
    } else {
      // Only crossings that leave or reach winding zero bound a filled span. Two overlapping
      // squares with crossings at 1, 3, 5 and 7 wind 1, 2, 1, 0, which keeps 1 and 7; even-odd
      // keeps all four and leaves 3 to 5 empty.
      int winding = 0;
      for (const auto& c : cs) {
        const int before = winding;
        winding += c.down ? -1 : 1;
        if (before == 0 || winding == 0) kept.push_back(c.x);
      }
    }
    return kept;
  }
};

// The operator has a say in the precision, so every StrideCompositor run here takes its precision
// from this and not straight from the caller.
Precision effective(Operator op, Precision p) { return compositor::precision_for(op, p); }

}  // namespace

void composite_opaque(Operator op, Surface& s, const Pattern& pattern, int32_t x, int32_t y, int32_t n,
                      Precision precision) {
  if (n <= 0) return;
  // Clearing needs nothing from the pattern, so it comes before any look at it.
  if (op == Operator::clear) return clear_run(s, x, y, n);
  if (plain_fill(op, pattern)) {
    s.paint_stride(x, y, static_cast<size_t>(n), pattern.pixel);
    return;
  }
  const Stride st = s.get_stride(x, y, static_cast<size_t>(n));
  if (st.len == 0) return;
  const StrideCompositor::Operation ops[] = {{op, Operand::none(), pattern_operand(pattern, x, y)}};
  StrideCompositor::run(st, ops, effective(op, precision));
}

void composite_opacity(Operator op, Surface& s, const Pattern& pattern, int32_t x, int32_t y, int32_t n,
                       Precision precision, uint8_t opacity) {
  if (n <= 0) return;
  if (op == Operator::clear) return clear_run(s, x, y, n);
  if (plain_fill(op, pattern)) {
    RGBA16 src = compositor::read_pixel(pattern.pixel);
    if (opacity < 255) {
      // Colour and alpha shrink by the same factor, with the division rounding down: 200 at
      // opacity 127 becomes 99.
      src.r = static_cast<uint16_t>(src.r * opacity / 255);
      src.g = static_cast<uint16_t>(src.g * opacity / 255);
      src.b = static_cast<uint16_t>(src.b * opacity / 255);
      src.a = static_cast<uint16_t>(src.a * opacity / 255);
    }
    const Stride st = s.get_stride(x, y, static_cast<size_t>(n));
    for (size_t i = 0; i < st.len; i += compositor::kLanes) {
      // The last group may be short; only its count lanes are loaded, composited and stored.
      const size_t count = std::min(compositor::kLanes, st.len - i);
      compositor::RGBA16Vec v = compositor::RGBA16Vec::from_stride(st, i, count);
      for (size_t k = 0; k < count; ++k) v.set_lane(k, RGBA16::run_operator(v.lane(k), src, op));
      v.to_stride(st, i, count);
    }
    return;
  }
  const Stride st = s.get_stride(x, y, static_cast<size_t>(n));
  if (st.len == 0) return;
  // The first operation has the pattern as destination and the opacity as source, so dst_in scales
  // the pattern by the opacity. The second composites that result onto the surface.
  const StrideCompositor::Operation ops[] = {
      {Operator::dst_in, pattern_operand(pattern, x, y), Operand::of_pixel({opacity, PixelFormat::alpha8})},
      {op, Operand::none(), Operand::none()},
  };
  StrideCompositor::run(st, ops, effective(op, precision));
}

Error direct(Surface& s, const Pattern& pattern, tess::Polygon& polygon, FillRule rule, Operator op,
             Precision precision) {
  const int32_t W = s.width, H = s.height;
  if (polygon.edges.empty() || !polygon.in_box(1.0, W, H)) return Error::None;
  const bool unbounded = is_unbounded(op);
  // An unbounded operator must also reach the rows above and below the polygon, so it walks the
  // whole height.
  int32_t first = unbounded ? 0 : saturate(std::floor(polygon.extent_top));
  int32_t last = unbounded ? H - 1 : saturate(std::ceil(polygon.extent_bottom));
  first = clamp_i(first, 0, H - 1);
  last = clamp_i(last, first, H - 1);
  Scan scan(polygon, first, last);
  if (!scan.start(first)) return Error::None;
  for (int32_t y = first; y <= last; ++y) {
    const auto& kept = scan.row(y, rule);
    if (kept.empty()) {
      if (unbounded) clear_run(s, 0, y, W);
      continue;
    }
    if (kept.size() == 1) continue;
    // Everything left of this column in the row is already dealt with. With spans 1 to 3 and 5 to
    // 7 in a width of 10, the cleared gaps are 0 to 1, 3 to 5 and 7 to 10.
    int32_t cleared_to = 0;
    for (size_t i = 0; i + 1 < kept.size(); i += 2) {
      const int32_t a = std::max(kept[i], 0);
      if (a >= W) break;
      // A span wholly left of the surface has a at 0 and a negative end; raising b to a makes it
      // empty.
      const int32_t b = std::max(a, std::min(kept[i + 1], W));
      if (unbounded) clear_run(s, cleared_to, y, a - cleared_to);
      if (b > a) composite_opaque(op, s, pattern, a, y, b - a, precision);
      cleared_to = std::max(cleared_to, b);
    }
    if (unbounded) clear_run(s, cleared_to, y, W - cleared_to);
  }
  return Error::None;
}

namespace {

// One pixel row of coverage counts (0 to 16) as runs.
struct CoverageRow {
  std::vector<uint8_t> values;
  std::vector<uint32_t> spans;
  uint32_t length = 0;
  uint32_t capacity = 0;

  explicit CoverageRow(uint32_t cap) : values(cap), spans(cap), capacity(cap) {}

  // Cuts the run containing p in two with the same count, so that one part can change alone.
  // Nothing happens when p already starts a run or lies at or past length.
  void split_at(uint32_t p) {
    uint32_t start = 0;
    while (start < length) {
      const uint32_t n = spans[start];
      if (p > start && p < start + n) {
        spans[start] = p - start;
        spans[p] = start + n - p;
        values[p] = values[start];
        return;
      }
      if (p == start) return;
      start += n;
    }
  }

  void add(uint32_t p, uint32_t n, uint8_t c) {
    // The walks step by run length, so an empty run is never stored.
    if (n == 0) return;
    if (p + n > capacity) bug("attempt to add span beyond capacity");
    if (p >= length) {
      if (p > length) {
        spans[length] = p - length;
        values[length] = 0;
      }
      spans[p] = n;
      values[p] = 0;
      length = p + n;
    } else {
      split_at(p);
      // The part past the old end becomes a new run of count 0. With length 5, adding 4 columns at
      // 3 gives the runs 3 to 5 and 5 to 7, and both are then raised.
      if (p + n > length) {
        spans[length] = p + n - length;
        values[length] = 0;
        length = p + n;
      } else {
        split_at(p + n);
      }
    }
    // Runs now begin at p and end at p + n exactly, so the count cannot spill onto neighbouring
    // columns.
    for (uint32_t q = p; q < p + n; q += spans[q]) values[q] = static_cast<uint8_t>(values[q] + c);
  }

  // A span of sub-pixel columns [a, b).
  void add_span(uint32_t a, uint32_t b) {
    if (b <= a) return;
    // Splits the span into a partial first pixel, whole pixels and a partial last one. Columns 3
    // to 14 add 1 to pixel 0, 4 to each of pixels 1 and 2, and 2 to pixel 3, which is 11 in all.
    if (a % 4 != 0 || b - a < 4) {
      const uint32_t n = std::min(b - a, 4 - a % 4);
      add(a / 4, 1, static_cast<uint8_t>(n));
      a += n;
    }
    if (b - a >= 4) {
      add(a / 4, (b - a) / 4, 4);
      a += (b - a) / 4 * 4;
    }
    if (b > a) add(a / 4, 1, static_cast<uint8_t>(b - a));
  }
};

}  // namespace

Error multisample(Surface& s, const Pattern& pattern, tess::Polygon& polygon, FillRule rule, Operator op,
                  Precision precision) {
  const int32_t W = s.width, H = s.height;
  if (polygon.edges.empty() || !polygon.in_box(4.0, W, H)) return Error::None;
  const int32_t first = clamp_i(saturate(std::floor(polygon.extent_top / 4)), 0, H - 1);
  const int32_t last = clamp_i(saturate(std::ceil(polygon.extent_bottom / 4)), first, H - 1);
  const int32_t xs = clamp_i(saturate(std::floor(polygon.extent_left / 4)), 0, W - 1);
  const int32_t xe = clamp_i(saturate(std::ceil(polygon.extent_right / 4)), xs, W);
  const uint32_t capacity = static_cast<uint32_t>(xe - xs);
  if (capacity == 0) return Error::None;
  CoverageRow row(capacity);
  // The loop further down visits only the polygon's box, so the area around it is cleared here.
  if (is_unbounded(op)) {
    for (int32_t y = 0; y < H; ++y) {
      if (y < first || y > last) {
        clear_run(s, 0, y, W);
      } else {
        clear_run(s, 0, y, xs);
        clear_run(s, xe, y, W - xe);
      }
    }
  }
  // Pixel row y owns sample rows 4y to 4y + 3, hence the 3 at the end.
  Scan scan(polygon, 4 * first, 4 * last + 3);
  if (!scan.start(4 * first)) return Error::None;
  const int64_t sub_cap = 4 * static_cast<int64_t>(capacity);
  for (int32_t y = first; y <= last; ++y) {
    for (int j = 0; j < 4; ++j) {
      const auto& kept = scan.row(4 * y + j, rule);
      int64_t prev_end = 0;
      for (size_t i = 0; i + 1 < kept.size(); i += 2) {
        // Columns are relative to the box. Starting no earlier than prev_end means a sample is
        // counted at most once per row, which caps a pixel at 16; 64 bits keep saturated crossings
        // from overflowing in the subtraction.
        const int64_t a = std::max<int64_t>(prev_end, int64_t{kept[i]} - 4 * int64_t{xs});
        if (a >= sub_cap) break;
        const int64_t b = std::max(a, std::min<int64_t>(int64_t{kept[i + 1]} - 4 * int64_t{xs}, sub_cap));
        if (b > a) row.add_span(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        prev_end = b;
      }
    }
    for (uint32_t p = 0; p < std::min(row.length, row.capacity); p += row.spans[p]) {
      const uint32_t v = std::min<uint32_t>(row.values[p], 16);
      const int32_t x = xs + static_cast<int32_t>(p);
      const int32_t n = std::min<int32_t>(static_cast<int32_t>(row.spans[p]), std::max(W - x, 0));
      // Partial counts map to 16v - 1: 1 gives 15, 8 gives 127 and 15 gives 239. Runs of count 0
      // are left untouched.
      if (v == 16) composite_opaque(op, s, pattern, x, y, n, precision);
      else if (v > 0) composite_opacity(op, s, pattern, x, y, n, precision, static_cast<uint8_t>(16 * v - 1));
    }
    // Resetting the length is enough, since add writes both the span and the count of a run before
    // reading them.
    row.length = 0;
  }
  return Error::None;
}

Error supersample(Allocator& allocator, Surface& s, const Pattern& pattern, tess::Polygon& polygon, FillRule rule,
                  Operator op, Precision precision) {
  const int32_t W = s.width, H = s.height;
  if (polygon.edges.empty() || !polygon.in_box(4.0, W, H)) return Error::None;
  const bool unbounded = is_unbounded(op);
  const int64_t W4 = 4 * int64_t{W}, H4 = 4 * int64_t{H};
  // Rounding outwards to multiples of 4 lines the mask's 4 x 4 blocks up with surface pixels.
  int64_t ox = unbounded ? 0 : int64_t{saturate(std::floor(polygon.extent_left / 4))} * 4;
  int64_t oy = unbounded ? 0 : int64_t{saturate(std::floor(polygon.extent_top / 4))} * 4;
  int64_t ex = unbounded ? W4 : int64_t{saturate(std::ceil(polygon.extent_right / 4))} * 4;
  int64_t ey = unbounded ? H4 : int64_t{saturate(std::ceil(polygon.extent_bottom / 4))} * 4;
  ox = std::clamp<int64_t>(ox, 0, W4 - 1);
  oy = std::clamp<int64_t>(oy, 0, H4 - 1);
  ex = std::clamp<int64_t>(ex, ox, W4 - 1);
  ey = std::clamp<int64_t>(ey, oy, H4 - 1);
  // ex and ey are inclusive. A polygon over sample columns 4 to 6 gives ox 4, ex 8 and a width of
  // 5, and the later division by 4 drops the extra column.
  const int64_t mw = ex - ox + 1, mh = ey - oy + 1;
  if (mw > INT32_MAX || mh > INT32_MAX) bug("invalid mask dimensions");
  const PixelFormat mf = is_word_format(s.format) || s.format == PixelFormat::alpha8 ? PixelFormat::alpha8 : s.format;
  const uint32_t full = mf == PixelFormat::alpha8 ? 255 : mf == PixelFormat::alpha4 ? 15 : mf == PixelFormat::alpha2 ? 3 : 1;
  auto made = Surface::init(allocator, mf, static_cast<int32_t>(mw), static_cast<int32_t>(mh));
  if (!made) return made.error();
  // The buffer belongs to this function, so each return from here on must deinit it first.
  Surface mask = *made;
  Scan scan(polygon, static_cast<int32_t>(oy), static_cast<int32_t>(ey));
  if (!scan.start(static_cast<int32_t>(oy))) {
    mask.deinit(allocator);
    return Error::None;
  }
  for (int32_t i = 0; i < mask.height; ++i) {
    const auto& kept = scan.row(static_cast<int32_t>(oy) + i, rule);
    for (size_t k = 0; k + 1 < kept.size(); k += 2) {
      // Crossings are sorted, so every later span lies beyond the mask too.
      if (kept[k] > ex) break;
      const int64_t a = std::max<int64_t>(kept[k] - ox, 0);
      const int64_t b = std::max<int64_t>(a, std::min<int64_t>(kept[k + 1] - ox, mw));
      if (b > a) mask.paint_stride(static_cast<int32_t>(a), i, static_cast<size_t>(b - a), Pixel{full, mf});
    }
  }
  // Box filter in place, 4 x 4 samples to one pixel.
  if (mask.width >= 4 && mask.height >= 4) {
    const int32_t nw = mask.width / 4, nh = mask.height / 4;
    // A second view of the same pixels. Filtering in place works because a block is read before
    // its result is written, and results land no further on than the blocks still to be read.
    Surface small = mask;
    small.width = nw, small.height = nh;
    for (int32_t y = 0; y < nh; ++y)
      for (int32_t x = 0; x < nw; ++x) {
        uint32_t sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) sum += mask.get_pixel(4 * x + i, 4 * y + j).value;
        small.paint_stride(x, y, 1, Pixel{sum / 16, mf});
      }
    mask.width = nw, mask.height = nh;
  }
  // The same floor as for ox and oy, in whole pixels, so mask column 0 falls on surface column tx.
  const int32_t tx = unbounded ? 0 : std::max(saturate(std::floor(polygon.extent_left / 4)), 0);
  const int32_t ty = unbounded ? 0 : std::max(saturate(std::floor(polygon.extent_top / 4)), 0);
  const int32_t width = std::min(mask.width, W - tx), rows = std::min(mask.height, H - ty);
  const Precision p = effective(op, precision);
  for (int32_t i = 0; width >= 1 && i < rows; ++i) {
    const Stride dst = s.get_stride(tx, ty + i, static_cast<size_t>(width));
    // The mask value takes the place of a constant opacity. Pixels with zero coverage are
    // composited as well, which is how an unbounded operator clears the rest of the surface.
    const StrideCompositor::Operation ops[] = {
        {Operator::dst_in, pattern_operand(pattern, tx, ty + i),
         Operand::of_stride(mask.get_stride(0, i, static_cast<size_t>(width)))},
        {op, Operand::none(), Operand::none()},
    };
    StrideCompositor::run(dst, ops, p);
  }
  mask.deinit(allocator);
  return Error::None;
}

Error run(Allocator& allocator, Surface& surface, const Pattern& pattern, tess::Polygon& polygon, AntiAliasMode mode,
          FillRule rule, Operator op, Precision precision) {
  // Only supersample needs the allocator, for its mask; modes not named here go to multisample.
  switch (mode) {
    case AntiAliasMode::none: return direct(surface, pattern, polygon, rule, op, precision);
    case AntiAliasMode::supersample: return supersample(allocator, surface, pattern, polygon, rule, op, precision);
    default: return multisample(surface, pattern, polygon, rule, op, precision);
  }
}

}  // namespace halvane::raster::rasterizer
