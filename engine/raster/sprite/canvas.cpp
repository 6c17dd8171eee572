/*
 * Draws glyph shapes on a padded surface and copies the used part into a font atlas. Boxes and
 * pixels take cell coordinates, add the padding themselves and overwrite what is there, while
 * paths go through the raster painter and are blended with source-over. The four clip values tell
 * how much of each surface edge to leave out. Drawing comes first, then clip_to_cell or trim may
 * narrow the region, and write_atlas copies what remains. The trimming and copying code reads one
 * byte per pixel.
 */
#include "raster/sprite/canvas.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "raster/painter.h"
#include "raster/stride_compositor.h"

namespace halvane::font::sprite {

using raster::PixelFormat;

namespace {

// The range of a signed 24-bit integer, -2^23 to 2^23 - 1, which pt imposes on path coordinates.
constexpr double kMin = -8388608.0, kMax = 8388607.0;

raster::Pattern opaque(uint8_t value = 255) { return raster::Pattern::solid({value, PixelFormat::alpha8}); }

raster::Transformation padding_shift(const Canvas& c) {
  raster::Transformation m;
  m.x0 = c.padding_x;
  m.y0 = c.padding_y;
  return m;
}

// A packed pixel (4, 2 or 1 bits) written into its bits of the byte.
void set_packed(uint8_t* bytes, size_t index, int bits, uint32_t v) {
  // Pixels fill a byte from its lowest bits up. With 2 bits, index 5 is in byte 1 at shift 2, so
  // the mask is 0x0C and the other three pixels keep their bits.
  const size_t per_byte = 8 / bits;
  const unsigned shift = unsigned(index % per_byte) * bits;
  const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
  uint8_t& b = bytes[index / per_byte];
  b = uint8_t((b & ~mask) | ((v << shift) & mask));
}

}  // namespace

// Stores the value without blending, so a later call replaces an earlier one, even with 0.
// Positions are widened to 64 bits before the padding is added, and anything off the surface is
// dropped silently.
void Canvas::pixel(int32_t x, int32_t y, uint8_t value) {
  const int64_t px = int64_t(x) + padding_x, py = int64_t(y) + padding_y;
  if (px < 0 || py < 0 || px >= surface.width || py >= surface.height) return;
  const size_t index = size_t(py) * size_t(surface.width) + size_t(px);
  switch (surface.format) {
    case PixelFormat::argb:
    // The value becomes the top byte and the colour bytes are zero.
    case PixelFormat::rgba: surface.words()[index] = uint32_t(value) << 24; break;
    case PixelFormat::xrgb:
    case PixelFormat::rgb: surface.words()[index] = 0; break;
    case PixelFormat::alpha8: surface.bytes()[index] = value; break;
    // The packed formats keep only the top bits: 192 becomes 3 in two bits and 1 in one bit, while
    // 64 becomes 1 and 0.
    case PixelFormat::alpha4: set_packed(surface.bytes(), index, 4, value >> 4); break;
    case PixelFormat::alpha2: set_packed(surface.bytes(), index, 2, value >> 6); break;
    case PixelFormat::alpha1: set_packed(surface.bytes(), index, 1, value >> 7); break;
  }
}

// The right and bottom edges are exclusive, so an empty or reversed box draws nothing. Negative
// coordinates reach into the padding: with a padding of 4 and a surface width of 18, x may run
// from -4 up to 13.
void Canvas::box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value) {
  // Only the part on the surface can change anything; limit the loops to it.
  const int64_t left = std::max<int64_t>(x0, -int64_t(padding_x));
  const int64_t top = std::max<int64_t>(y0, -int64_t(padding_y));
  const int64_t right = std::min<int64_t>(x1, int64_t(surface.width) - padding_x);
  const int64_t bottom = std::min<int64_t>(y1, int64_t(surface.height) - padding_y);
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x) pixel(int32_t(x), int32_t(y), value);
}

// The far edges are summed in 64 bits, so a large width or height cannot overflow the 32-bit
// position.
void Canvas::rect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t value) {
  box(x, y, int64_t(x) + width, int64_t(y) + height, value);
}

// Works on the whole buffer, padding included; in an alpha8 surface v becomes 255 - v.
void Canvas::invert() {
  uint8_t* b = surface.bytes();
  const size_t n = surface.byte_length();
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(~b[i]);
}

// Leaves the padding out of the region, including whatever was drawn there. It overwrites the
// clips, so calling it after trim discards the trimming.
void Canvas::clip_to_cell() {
  clip_top = clip_bottom = padding_y;
  clip_left = clip_right = padding_x;
}

// Turns a cell position into a surface position. NaN needs its own test because std::clamp would
// pass it through; infinities end at the limits. The padding is added after the limit.
Point Canvas::pt(double x, double y) const {
  auto limit = [](double v) { return std::isnan(v) ? kMax : std::clamp(v, kMin, kMax); };
  return {limit(x) + padding_x, limit(y) + padding_y};
}

// Butt caps end a stroke exactly at its last point, so callers who need more reach must extend the
// path.
raster::StrokeOptions Canvas::line_options(double width) {
  raster::StrokeOptions o;
  o.line_width = width;
  o.miter_limit = 10;
  o.tolerance = 0.1;
  o.anti_aliasing = raster::AntiAliasMode::default_;
  o.line_cap = raster::CapMode::butt;
  o.line_join = raster::JoinMode::miter;
  o.op = raster::Operator::src_over;
  o.precision = raster::Precision::integer;
  return o;
}

// With the non-zero rule a triangle fills whichever way round its points are given.
raster::FillOptions Canvas::fill_options() {
  raster::FillOptions o;
  o.tolerance = 0.1;
  o.anti_aliasing = raster::AntiAliasMode::default_;
  o.fill_rule = raster::FillRule::non_zero;
  o.op = raster::Operator::src_over;
  o.precision = raster::Precision::integer;
  return o;
}

// Takes cell coordinates and adds the padding through pt, so the points must not have been through
// pt already.
Error Canvas::line(Point p0, Point p1, double thickness) {
  const PathNode nodes[] = {PathNode::move(pt(p0.x, p0.y)), PathNode::line(pt(p1.x, p1.y))};
  return stroke_path(nodes, line_options(thickness));
}

Error Canvas::triangle(Point p0, Point p1, Point p2) {
  const Point a = pt(p0.x, p0.y);
  const PathNode nodes[] = {PathNode::move(a), PathNode::line(pt(p1.x, p1.y)), PathNode::line(pt(p2.x, p2.y)),
                            PathNode::close(), PathNode::move(a)};
  return fill_path(nodes);
}

// The nodes are used as they are, so the caller must have added the padding with pt. The allocator
// must be set, as it is dereferenced here.
Error Canvas::fill_path(std::span<const PathNode> nodes, uint8_t value) {
  return raster::painter::fill(*allocator, surface, opaque(value), nodes, fill_options());
}

Error Canvas::stroke_path(std::span<const PathNode> nodes, const raster::StrokeOptions& options) {
  return raster::painter::stroke(*allocator, surface, opaque(), nodes, options);
}

// Strokes only the inner side of a path. It strokes at twice the width on one scratch surface,
// fills the path on another, multiplies the two and lays the result over the canvas. A width of 2
// is stroked as 4, of which the 2 inside the outline remain.
Error Canvas::inner_stroke_path(const raster::Path& path, const raster::StrokeOptions& options) {
  auto mask = raster::Surface::init_pixel(*allocator, {0, PixelFormat::alpha8}, surface.width, surface.height);
  if (!mask) return mask.error();
  auto layer = raster::Surface::init_pixel(*allocator, {0, PixelFormat::alpha8}, surface.width, surface.height);
  if (!layer) {
    mask->deinit(*allocator);
    return layer.error();
  }
  Error e = Error::None;
  try {
    // The copy is closed for the fill only; the stroke further down uses the original nodes, so an
    // open path stays open there.
    std::vector<PathNode> closed = path.nodes;
    if (path.initial_point) {
      closed.push_back(PathNode::close());
      closed.push_back(PathNode::move(*path.initial_point));
    }
    e = raster::painter::fill(*allocator, *mask, opaque(), closed, fill_options());
  } catch (const std::bad_alloc&) {
    // Turning the exception into an error code lets control reach the two deinit calls at the end.
    e = Error::OutOfMemory;
  }
  if (e == Error::None) {
    raster::StrokeOptions doubled = options;
    doubled.line_width = options.line_width * 2;
    e = raster::painter::stroke(*allocator, *layer, opaque(), path.nodes, doubled);
  }
  if (e == Error::None) {
    // Keep the half of the doubled stroke that lies inside the path.
    uint8_t* m = mask->bytes();
    const uint8_t* s = layer->bytes();
    // Coverage is multiplied as fractions of 255: a stroke of 128 stays 128 where the mask is 255
    // and becomes 0 outside the path.
    for (size_t i = 0; i < mask->length; ++i)
      m[i] = uint8_t(std::round((s[i] / 255.0 * 255.0) * (m[i] / 255.0)));
    using SC = raster::compositor::StrideCompositor;
    const int32_t w = std::min(surface.width, mask->width), h = std::min(surface.height, mask->height);
    // Composited row by row with source-over, so earlier drawing shows through where the stroke is
    // absent.
    for (int32_t y = 0; y < h; ++y) {
      const SC::Operation ops[] = {
          {raster::Operator::src_over, SC::Operand::none(), SC::Operand::of_stride(mask->get_stride(0, y, w))}};
      SC::run(surface.get_stride(0, y, w), ops, raster::Precision::integer);
    }
  }
  layer->deinit(*allocator);
  mask->deinit(*allocator);
  return e;
}

// Drawing through this context uses plain cell coordinates; adding pt on top would shift by the
// padding twice. The caller releases it with deinit.
raster::Context Canvas::context() {
  raster::Context c = raster::Context::init(*allocator, surface);
  c.set_transformation(padding_shift(*this));
  return c;
}

namespace {

// Tests the columns from x0 up to but not including x1, and treats any non-zero byte as drawn.
bool row_empty(const raster::Surface& s, uint32_t y, uint32_t x0, uint32_t x1) {
  const uint8_t* row = s.bytes() + size_t(y) * size_t(s.width);
  for (uint32_t x = x0; x < x1; ++x)
    if (row[x] != 0) return false;
  return true;
}

bool column_empty(const raster::Surface& s, uint32_t x, uint32_t y0, uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y)
    if (s.bytes()[size_t(y) * size_t(s.width) + x] != 0) return false;
  return true;
}

}  // namespace

// Moves each clip inwards past blank rows or columns, starting from its current value, so it never
// widens the region. Top and bottom go first, and the column scans then cover only the rows that
// are left. On a blank surface the top clip meets the bottom one and the left clip then meets the
// right one, leaving a region of 0 by 0.
void Canvas::trim() {
  const uint32_t W = uint32_t(surface.width), H = uint32_t(surface.height);
  while (clip_top < sat_sub(H, clip_bottom)) {
    // With no columns left there is nothing to scan, so the height is closed up at once.
    if (clip_left >= sat_sub(W, clip_right)) {
      clip_top = sat_sub(H, clip_bottom);
      break;
    }
    if (!row_empty(surface, clip_top, clip_left, W - clip_right)) break;
    ++clip_top;
  }
  while (clip_bottom < sat_sub(H, clip_top)) {
    if (clip_left >= sat_sub(W, clip_right)) {
      clip_bottom = sat_sub(H, clip_top);
      break;
    }
    // The loop condition keeps clip_bottom below H, so the unsigned row number cannot wrap.
    if (!row_empty(surface, H - 1 - clip_bottom, clip_left, W - clip_right)) break;
    ++clip_bottom;
  }
  while (clip_left < sat_sub(W, clip_right)) {
    if (clip_top >= sat_sub(H, clip_bottom)) {
      clip_left = sat_sub(W, clip_right);
      break;
    }
    if (!column_empty(surface, clip_left, clip_top, H - clip_bottom)) break;
    ++clip_left;
  }
  while (clip_right < sat_sub(W, clip_left)) {
    if (clip_top >= sat_sub(H, clip_bottom)) {
      clip_right = sat_sub(W, clip_left);
      break;
    }
    if (!column_empty(surface, W - 1 - clip_right, clip_top, H - clip_bottom)) break;
    ++clip_right;
  }
}

// Saturating, so clips that add up to more than the surface give 0 and not a huge unsigned width.
uint32_t Canvas::region_width() const { return sat_sub(sat_sub(uint32_t(surface.width), clip_left), clip_right); }
uint32_t Canvas::region_height() const { return sat_sub(sat_sub(uint32_t(surface.height), clip_top), clip_bottom); }

// Copies the clipped region into newly reserved atlas space and returns its place. Only a
// grayscale atlas is accepted, as the copy moves one byte per pixel.
Result<Atlas::Region> Canvas::write_atlas(Atlas& atlas) const {
  if (atlas.format() != Atlas::Format::grayscale) return halvane::Error::InvalidArgument;
  const uint32_t w = region_width(), h = region_height();
  // An empty side has nothing to place: no atlas space, nothing copied.
  if (w == 0 || h == 0) return Atlas::Region{0, 0, w, h};
  auto region = atlas.reserve(w, h);
  if (!region) return region.error();
  std::vector<uint8_t> packed;
  try {
    packed.resize(size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return halvane::Error::OutOfMemory;
  }
  // Surface rows are as wide as the surface, so the region is first packed into rows of w bytes
  // without gaps. Row i starts clip_top + i rows down and clip_left bytes in.
  for (uint32_t i = 0; i < h; ++i) {
    const uint8_t* row = surface.bytes() + (size_t(clip_top) + i) * size_t(surface.width) + clip_left;
    std::copy(row, row + w, packed.data() + size_t(i) * w);
  }
  atlas.set(*region, packed.data());
  return region;
}

}  // namespace halvane::font::sprite
