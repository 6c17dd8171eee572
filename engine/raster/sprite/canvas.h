// The drawing target of one sprite glyph: an 8-bit alpha surface with a margin
// on every side, addressed in cell coordinates ((0, 0) the cell's top-left
// pixel). The margin lets bars, caps and cursors reach past the cell without
// being cut; the clip edges mark margins that never reach the glyph.
#pragma once

#include <cstdint>
#include <span>

#include "font/atlas.h"
#include "raster/path.h"
#include "raster/pattern.h"
#include "raster/sprite/metrics.h"
#include "raster/surface.h"

namespace halvane::font::sprite {

using raster::Error;
using raster::PathNode;
using raster::Point;

struct Canvas {
  raster::Surface surface;
  Allocator* allocator = nullptr;
  uint32_t padding_x = 0;
  uint32_t padding_y = 0;
  uint32_t clip_top = 0;
  uint32_t clip_left = 0;
  uint32_t clip_right = 0;
  uint32_t clip_bottom = 0;

  // Sets one pixel, replacing it; outside the surface nothing happens.
  void pixel(int32_t x, int32_t y, uint8_t value);
  // width columns by height rows from (x, y).
  void rect(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t value);
  // Every row in [y0, y1) and column in [x0, x1); empty ranges draw nothing.
  void box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value = 255);
  // Every pixel of the surface, margins included, becomes 255 minus itself.
  void invert();
  // Only the cell itself can reach the glyph.
  void clip_to_cell();

  // A cell point as a node point: limited to the 24-bit range, then moved by the padding.
  Point pt(double x, double y) const;

  // Drawing through the rasteriser, opaque and anti-aliased, source-over.
  Error line(Point p0, Point p1, double thickness);
  Error triangle(Point p0, Point p1, Point p2);
  // Nodes already in surface coordinates (built with pt()).
  Error fill_path(std::span<const PathNode> nodes, uint8_t value = 255);
  Error stroke_path(std::span<const PathNode> nodes, const raster::StrokeOptions& options);
  // Strokes a closed path only on its inside: the stroke's outer edge lies on the path.
  Error inner_stroke_path(const raster::Path& path, const raster::StrokeOptions& options);
  // A drawing context whose paths are in cell coordinates; free it with deinit().
  raster::Context context();

  // The stroke settings of line() for a width.
  static raster::StrokeOptions line_options(double width);
  static raster::FillOptions fill_options();

  // Shrinks the clip edges over all-zero rows and columns.
  void trim();
  uint32_t region_width() const;
  uint32_t region_height() const;
  // Reserves the trimmed region in a grayscale atlas and copies it there.
  Result<Atlas::Region> write_atlas(Atlas& atlas) const;
};

}  // namespace halvane::font::sprite
