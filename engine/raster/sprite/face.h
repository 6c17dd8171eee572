// The sprite face: the glyphs the terminal draws in code at the exact cell
// size, so that lines and blocks of neighbouring cells join without seams.
// It keeps no state; every size comes from the metrics handed in.
#pragma once

#include <cstdint>
#include <optional>

#include "font/atlas.h"
#include "platform/allocator.h"
#include "raster/sprite/canvas.h"
#include "raster/sprite/metrics.h"

namespace halvane::font::sprite {

// Codepoints above the Unicode range with which the renderer asks for
// decorations and cursors.
enum class Sprite : uint32_t {
  underline = 0x200000,
  underline_double,
  underline_dotted,
  underline_dashed,
  underline_curly,
  strikethrough,
  overline,
  cursor_rect,
  cursor_hollow_rect,
  cursor_bar,
  cursor_underline,
};
inline constexpr uint32_t kSpriteFirst = 0x200000;
inline constexpr uint32_t kSpriteCount = 11;

// Draws one codepoint at width x height pixels (the cells it spans) in cell
// coordinates on the canvas.
using DrawFn = Error (*)(uint32_t codepoint, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& metrics);

// Where the rendered glyph lies: offset_x from the cell's left edge to the
// glyph's, offset_y from the cell's bottom edge up to the glyph's top.
struct Glyph {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  uint32_t atlas_x = 0;
  uint32_t atlas_y = 0;
  bool operator==(const Glyph&) const = default;
};

// The font collection's face index for this face.
inline constexpr uint16_t kFaceIndex = 0xFFF8;

struct Face {
  // The draw function for a codepoint, or null when the fonts draw it.
  static DrawFn get_draw_fn(uint32_t codepoint);

  // Renders one glyph into a grayscale atlas. `cells` is the grid-cell count
  // of the render options (absent, 0 and 1 all mean one cell). AtlasFull is
  // returned untouched so the grid can grow the atlas and ask again.
  static Result<Glyph> render_glyph(Allocator& allocator, Atlas& atlas, uint32_t codepoint,
                                    std::optional<uint8_t> cells, const Metrics& metrics);
};

// The canvas a glyph of width x height is drawn on: a quarter of each side as margin.
raster::Result<Canvas> make_canvas(Allocator& allocator, uint32_t width, uint32_t height);

// The rasteriser's errors in the engine's error set.
halvane::Error engine_error(raster::Error error);

}  // namespace halvane::font::sprite
