/*
 * Fills the renderer's table of glyph names by rendering known glyphs into the shared grid and
 * recording the atlas region each one lands in. A test calls these for the glyphs it expects;
 * glyph_name then finds an instance by its region and gives "?" for a region nobody named. The
 * widths and constraint have to match those used in cell building, or the region may be another
 * one.
 */
#include "renderer/testing/cell_screen.h"

#include "renderer/glyph_constraints.h"

namespace halvane::renderer::testing {

namespace {

font::Glyph::RenderOptions options(const font::Metrics& m, uint8_t cell_width, uint8_t constraint_width) {
  font::Glyph::RenderOptions o;
  o.grid_metrics = m;
  o.cell_width = cell_width;
  o.constraint_width = constraint_width;
  return o;
}

}  // namespace

void TestRenderer::name_codepoint(uint32_t cp, std::string label, font::FaceStyle style) {
  auto index = grid->get_index(cp, style, std::nullopt);
  ASSERT_TRUE(index.ok() && index.value().has_value()) << label;
  const font::Collection::Index face = *index.value();
  uint32_t glyph = cp;
  // On a special face the codepoint itself serves as the glyph index.
  if (!face.special()) glyph = grid->resolver.collection.get_face(face).value()->glyph_index(cp);
  // Cell width 0 stands for none, as a composition's glyphs are drawn.
  for (uint8_t cell_width : {0, 1, 2}) {
    for (uint8_t constraint_width : {1, 2}) {
      auto o = options(grid->metrics, cell_width, constraint_width);
      if (cell_width == 0) o.cell_width.reset();
      o.constraint = glyphs::constraint_for(cp);
      auto r = grid->render_glyph(face, glyph, o);
      ASSERT_TRUE(r.ok()) << label;
      // The first label given to a region stays, so widths that render to the same region share
      // the plainest name.
      name(r.value(), label + (cell_width == 2 ? " w2" : "") + (constraint_width == 2 ? " c2" : ""));
    }
  }
}

void TestRenderer::name_sprites() {
  static const char* const kNames[] = {"underline", "underline_double", "underline_dotted", "underline_dashed",
                                       "underline_curly", "strikethrough", "overline", "cursor_block",
                                       "cursor_hollow", "cursor_bar", "cursor_underline"};
  // Names are matched to sprite glyphs by position: entry i is glyph 0x200000 + i, so the order
  // and the count of 11 must stay in step.
  for (uint32_t i = 0; i < 11; ++i) {
    for (uint8_t cell_width : {1, 2}) {
      auto r =
          grid->render_glyph(font::Collection::Index::sprite(), 0x200000 + i, options(grid->metrics, cell_width, 1));
      ASSERT_TRUE(r.ok());
      name(r.value(), std::string(kNames[i]) + (cell_width == 2 ? " w2" : ""));
    }
  }
}

void TestRenderer::name_lock_cursor() {
  for (uint8_t cell_width : {1, 2}) {
    auto r = grid->render_codepoint(0xF023, font::Presentation::text, options(grid->metrics, cell_width, 1));
    ASSERT_TRUE(r.ok() && r.value().has_value());
    name(*r.value(), std::string("lock") + (cell_width == 2 ? " w2" : ""));
  }
}

}  // namespace halvane::renderer::testing
