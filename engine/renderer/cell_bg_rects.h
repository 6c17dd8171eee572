#pragma once
// The cell backgrounds as rectangles: one per run of one visible colour on a
// row. Drawing these instead of looking every pixel's cell up keeps the cost
// of backgrounds to the cells that have one, which matters on a software
// rasteriser, where a full-screen pass costs as much as all the text.

#include <cstdint>
#include <span>
#include <vector>

#include "renderer/gpu_records.h"

namespace halvane::renderer {

struct CellGrid {
  uint16_t columns = 0, rows = 0;
  uint32_t cell_width = 0, cell_height = 0;
  // The PaddingExtend bits: towards these sides the edge cells' colour
  // fills the padding.
  uint8_t extend = 0;
  // The screen's edges, in pixels from the grid's top-left corner.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// `cells`: rows x columns colours, row-major; alpha 0 draws nothing.
void cell_bg_rects(std::span<const shaders::CellBg> cells, const CellGrid& grid,
                   std::vector<shaders::CellBgRect>& out);

}  // namespace halvane::renderer
