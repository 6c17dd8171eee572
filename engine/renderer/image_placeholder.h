#pragma once
// Images placed through text: cells holding U+10EEEE name an image and the
// part of it they show by their colours and combining diacritics. Each
// frame the visible placeholder cells are gathered into runs, one placement
// per run, above the cell backgrounds and below the text.

#include <cstdint>
#include <optional>
#include <span>

#include "kitty/graphics_storage.h"
#include "renderer/image_state.h"
#include "terminal/style.h"
#include "terminal/terminal_types.h"

namespace halvane::renderer::image {

// Placeholder images lie between the cell backgrounds and the text.
inline constexpr int32_t kPlaceholderZ = -1;

namespace placeholder {

// The index of a row/column diacritic, or none for any other codepoint.
std::optional<uint32_t> diacritic_index(uint32_t codepoint);
uint32_t diacritic_at(uint32_t index);
inline constexpr uint32_t kDiacriticCount = 297;

// What one placeholder cell says.
struct CellInfo {
  uint32_t image_id_low = 0;  // 24 bits from the foreground colour
  std::optional<uint32_t> placement_id;
  std::optional<uint32_t> row;
  std::optional<uint32_t> column;
  std::optional<uint8_t> high;  // the image id's top 8 bits
};

// Invalid diacritics are logged and count as absent.
CellInfo decode_cell(const terminal::Style& style, std::span<const uint32_t> combining);

// Cells of one screen row that show consecutive columns of one image row.
struct Run {
  uint32_t image_id_low = 0;
  std::optional<uint32_t> placement_id;
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t count = 0;
  std::optional<uint8_t> high;
  uint16_t screen_column = 0;
  int32_t screen_row = 0;

  uint32_t image_id() const { return image_id_low | (high ? uint32_t{*high} << 24 : 0); }
};

// Opens a run from `cell`, or grows `run` by it; false when the cell does not continue it.
Run open_run(const CellInfo& cell, uint16_t screen_column, int32_t screen_row);
bool continues(Run& run, const CellInfo& cell);

// The size of the image in cells and the cell size in pixels.
struct Grid {
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
};

// The image grid of a virtual placement: its own columns and rows, or what
// the image needs. ZeroSize without a cell or image size to divide by.
Result<Grid> grid_for(const kitty::ImageStorage::Placement& placement, uint32_t image_width, uint32_t image_height,
                      uint32_t cell_width, uint32_t cell_height);

// The run's share of the image fitted, centred, into the grid; none when
// nothing of the image falls in the run's cells.
std::optional<Placement> place_run(const Run& run, uint32_t image_width, uint32_t image_height, const Grid& grid);

}  // namespace placeholder

// Appends the placements of the viewport's placeholder cells to `state`.
void add_placeholder_placements(State& state, const terminal::Terminal& t, const kitty::ImageStorage& storage,
                                uint32_t cell_width, uint32_t cell_height);

}  // namespace halvane::renderer::image
