// The scanline rasterisers: a polygon of scaled edges to pixels of a surface,
// with the pattern composited over each covered run.
#pragma once

#include "raster/pattern.h"
#include "raster/surface.h"
#include "raster/tess.h"

namespace halvane::raster::rasterizer {

// Without anti-aliasing: a pixel is in when its centre is (polygon scale 1).
Error direct(Surface& surface, const Pattern& pattern, tess::Polygon& polygon, FillRule rule, Operator op,
             Precision precision);
// 4 x 4 samples per pixel accumulated in one run-length row (polygon scale 4).
Error multisample(Surface& surface, const Pattern& pattern, tess::Polygon& polygon, FillRule rule, Operator op,
                  Precision precision);
// A mask at four times the resolution, box-filtered (polygon scale 4).
Error supersample(Allocator& allocator, Surface& surface, const Pattern& pattern, tess::Polygon& polygon,
                  FillRule rule, Operator op, Precision precision);

// Runs the rasteriser the mode picks.
Error run(Allocator& allocator, Surface& surface, const Pattern& pattern, tess::Polygon& polygon, AntiAliasMode mode,
          FillRule rule, Operator op, Precision precision);

// The pattern composited over n pixels from (x, y) at full coverage, or at
// an opacity of 0 to 255. A run starting outside the surface draws nothing.
void composite_opaque(Operator op, Surface& surface, const Pattern& pattern, int32_t x, int32_t y, int32_t n,
                      Precision precision);
void composite_opacity(Operator op, Surface& surface, const Pattern& pattern, int32_t x, int32_t y, int32_t n,
                       Precision precision, uint8_t opacity);

// Operators that change the destination where the source is absent.
bool is_unbounded(Operator op);

}  // namespace halvane::raster::rasterizer
