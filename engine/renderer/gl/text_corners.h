#pragma once
// The glyphs' four corners each, worked out on the CPU into the text's
// vertex buffer: llvmpipe runs the vertex stage on the drawing thread, where
// a shader reading every corner's glyph record from a storage buffer costs
// more than writing the corners here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

// One corner of one glyph: the vertex layout of the text pipelines.
struct TextCorner {
  // From the grid's top-left corner, in pixels.
  std::array<std::int16_t, 2> position{};
  // The atlas pixel at this corner.
  std::array<std::uint16_t, 2> atlas_pos{};
  std::array<std::uint8_t, 4> color{};      // the glyph's, R, G, B, A
  std::array<std::uint16_t, 2> grid_pos{};  // the glyph's cell: column, row
  std::uint8_t atlas = 0;                   // CellText::atlas
  std::uint8_t bools = 0;                   // CellText::bools
  std::uint8_t padding[2]{};
};

static_assert(sizeof(TextCorner) == 20);
static_assert(offsetof(TextCorner, atlas_pos) == 4);
static_assert(offsetof(TextCorner, color) == 8);
static_assert(offsetof(TextCorner, grid_pos) == 12);
static_assert(offsetof(TextCorner, atlas) == 16);

inline constexpr size_t kCornersPerGlyph = 4;

// Writes the corners of every glyph of `lists`, back to back, into `out`
// (room for kCornersPerGlyph a glyph): top-left, top-right, bottom-left,
// bottom-right, the order the text's index buffer draws them in.
void write_text_corners(std::span<const std::vector<shaders::CellText>> lists, uint32_t cell_width,
                        uint32_t cell_height, TextCorner* out);

}  // namespace halvane::renderer::gl
