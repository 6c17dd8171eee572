#pragma once
// The records the CPU side fills for the GPU: one per glyph instance, one
// background colour per cell, one per image placement, the background image
// instance, and the per-frame uniform block. Their byte layouts are what the
// shaders read (vertex attributes at these offsets, the uniform block in
// std140), so every offset below is fixed.

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvane::renderer::shaders {

// One glyph to draw in one cell.
struct CellText {
  std::array<std::uint32_t, 2> glyph_pos{};   // top-left pixel in its atlas
  std::array<std::uint32_t, 2> glyph_size{};  // width, height in atlas pixels
  // x: from the cell's left edge to the glyph's left edge; y: from the cell's
  // bottom edge up to the glyph's top edge.
  std::array<std::int16_t, 2> bearings{};
  std::array<std::uint16_t, 2> grid_pos{};  // column, row
  std::array<std::uint8_t, 4> color{};      // R, G, B, A
  std::uint8_t atlas = 0;  // 0 the grayscale atlas, 1 the colour atlas
  std::uint8_t bools = 0;  // the Bool bits below
  std::uint8_t padding[2]{};

  enum Bool : std::uint8_t {
    // Box drawing, block elements, legacy computing and powerline glyphs.
    graphic_symbol = 1 << 0,
    cursor_glyph = 1 << 1,
  };
};

// One cell's background: R, G, B, A.
using CellBg = std::array<std::uint8_t, 4>;

// Cells of one background on a row, in pixels from the grid's top-left
// corner: left, top, right, bottom.
struct CellBgRect {
  std::array<std::int16_t, 4> bounds{};
  CellBg color{};
};

// One image placement.
struct Image {
  std::array<float, 2> grid_pos{};     // cell of the placement
  std::array<float, 2> cell_offset{};  // pixels inside that cell
  std::array<float, 4> source_rect{};  // x, y, width, height in image pixels
  std::array<float, 2> dest_size{};    // pixels
};

// The background image instance.
struct BgImage {
  float opacity = 1.0f;
  // Bits 0-3 the position (0 top-left ... 4 center ... 8 bottom-right),
  // bits 4-5 the fit (0 contain, 1 cover, 2 stretch, 3 none), bit 6 repeat.
  std::uint8_t info = 0;
  std::uint8_t padding[3]{};
};

// The per-frame uniform block.
struct Uniforms {
  std::array<float, 16> projection_matrix{};  // column-major, pixels to clip space
  std::array<float, 2> screen_size{};
  std::array<float, 2> cell_size{};
  std::array<std::uint16_t, 2> grid_size{};  // columns, rows
  std::uint8_t padding0[12]{};
  // Top, right, bottom, left; right and bottom include the leftover pixels.
  std::array<float, 4> grid_padding{};
  std::uint8_t padding_extend = 0;  // the PaddingExtend bits
  std::uint8_t padding1[3]{};
  float min_contrast = 1.0f;
  std::array<std::uint16_t, 2> cursor_pos{0xFFFF, 0xFFFF};  // 0xFFFF: no cursor
  std::array<std::uint8_t, 4> cursor_color{};
  std::array<std::uint8_t, 4> bg_color{};
  bool cursor_wide = false;
  bool use_display_p3 = false;
  bool use_linear_blending = false;
  bool use_linear_correction = false;
  std::uint8_t padding2[8]{};

  enum PaddingExtend : std::uint8_t { left = 1 << 0, right = 1 << 1, up = 1 << 2, down = 1 << 3 };
};

static_assert(sizeof(CellText) == 32);
static_assert(sizeof(CellBgRect) == 12);
static_assert(offsetof(CellText, glyph_size) == 8);
static_assert(offsetof(CellText, bearings) == 16);
static_assert(offsetof(CellText, grid_pos) == 20);
static_assert(offsetof(CellText, color) == 24);
static_assert(offsetof(CellText, atlas) == 28);
static_assert(offsetof(CellText, bools) == 29);
static_assert(sizeof(CellBg) == 4);
static_assert(sizeof(Image) == 40);
static_assert(offsetof(Image, cell_offset) == 8);
static_assert(offsetof(Image, source_rect) == 16);
static_assert(offsetof(Image, dest_size) == 32);
static_assert(sizeof(BgImage) == 8);
static_assert(sizeof(Uniforms) == 144);
static_assert(offsetof(Uniforms, screen_size) == 64);
static_assert(offsetof(Uniforms, cell_size) == 72);
static_assert(offsetof(Uniforms, grid_size) == 80);
static_assert(offsetof(Uniforms, grid_padding) == 96);
static_assert(offsetof(Uniforms, padding_extend) == 112);
static_assert(offsetof(Uniforms, min_contrast) == 116);
static_assert(offsetof(Uniforms, cursor_pos) == 120);
static_assert(offsetof(Uniforms, cursor_color) == 124);
static_assert(offsetof(Uniforms, bg_color) == 128);
static_assert(offsetof(Uniforms, cursor_wide) == 132);
static_assert(offsetof(Uniforms, use_linear_correction) == 135);

}  // namespace halvane::renderer::shaders
