/*
 * Adapts the font grid's call to the sprite drawing: the grid's metrics are copied into the
 * sprite's own struct, Face::render_glyph draws into the atlas, and the glyph it returns is
 * rebuilt as a font::Glyph.
 */
#include "raster/sprite/grid_face.h"

namespace halvane::font::sprite {

Metrics sprite_metrics(const font::Metrics& m) {
  Metrics s;
  s.cell_width = m.cell_width;
  s.cell_height = m.cell_height;
  s.underline_position = m.underline_position;
  s.underline_thickness = m.underline_thickness;
  s.strikethrough_position = m.strikethrough_position;
  s.strikethrough_thickness = m.strikethrough_thickness;
  s.overline_position = m.overline_position;
  s.overline_thickness = m.overline_thickness;
  s.box_thickness = m.box_thickness;
  s.cursor_thickness = m.cursor_thickness;
  return s;
}

Result<font::Glyph> GridFace::render_glyph(Atlas& atlas, uint32_t codepoint, std::optional<uint8_t> cells,
                                           const font::Metrics& metrics) const {
  auto drawn = Face::render_glyph(heap_allocator(), atlas, codepoint, cells, sprite_metrics(metrics));
  // A failed draw passes its error on unchanged, before value() is read.
  if (!drawn) return drawn.error();
  const Glyph& g = drawn.value();
  return font::Glyph{g.width, g.height, g.offset_x, g.offset_y, g.atlas_x, g.atlas_y};
}

const font::SpriteFace& grid_face() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const GridFace face;
  return face;
}

}  // namespace halvane::font::sprite
