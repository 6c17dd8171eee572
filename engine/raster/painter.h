// Filling and stroking node arrays onto a surface.
#pragma once

#include <span>

#include "raster/path.h"
#include "raster/pattern.h"
#include "raster/tess.h"

namespace halvane::raster::painter {

Error fill(Allocator& allocator, Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes,
           const FillOptions& options);
Error stroke(Allocator& allocator, Surface& surface, const Pattern& pattern, std::span<const PathNode> nodes,
             const StrokeOptions& options);

// Builds the fill polygon (exposed for tests): the closedness check and
// flattening of fill, without rasterising.
Error fill_polygon(std::span<const PathNode> nodes, double tolerance, tess::Polygon& polygon,
                   const tess::CullBox& cull);

// Every node point is finite: coordinates that are not are refused.
bool finite_nodes(std::span<const PathNode> nodes);

}  // namespace halvane::raster::painter
