#include "raster/sprite/grid_face.h"

#include <gtest/gtest.h>

#include "font/shared_grid_set.h"

namespace halvane::font::sprite {
namespace {

// A grid built with the sprite face draws decorations, blocks and box lines
// with this module's draw functions, at the grid's cell size.
TEST(GridFace, GridRendersSpritesWithTheDrawFunctions) {
  SharedGridSet set(grid_face());
  set.discover = false;
  SharedGrid* grid = set.ref(config::Config{}, FaceSize{13, 72, 72}).value().grid;
  const font::Metrics& m = grid->metrics;
  font::Glyph::RenderOptions options;
  options.grid_metrics = m;
  options.cell_width = 1;

  auto render = [&](uint32_t cp, uint8_t cells = 1) {
    options.cell_width = cells;
    auto r = grid->render_glyph(Collection::Index::sprite(), cp, options);
    EXPECT_TRUE(r.ok());
    return r.value().glyph;
  };
  // The full block covers the cell exactly.
  const auto block = render(0x2588);
  EXPECT_EQ(block.width, m.cell_width);
  EXPECT_EQ(block.height, m.cell_height);
  EXPECT_EQ(block.offset_x, 0);
  EXPECT_EQ(block.offset_y, int32_t(m.cell_height));
  // The underline spans the cell at the metrics' position and thickness.
  const auto underline = render(uint32_t(Sprite::underline));
  EXPECT_EQ(underline.width, m.cell_width);
  EXPECT_EQ(underline.height, m.underline_thickness);
  EXPECT_EQ(underline.offset_y, int32_t(m.cell_height - m.underline_position));
  // Two cells wide when asked.
  EXPECT_EQ(render(uint32_t(Sprite::cursor_rect), 2).width, 2 * m.cell_width);
  // A codepoint the fonts draw is not the sprite face's.
  EXPECT_FALSE(grid_face().has_draw_fn('A'));
  EXPECT_TRUE(grid_face().has_draw_fn(0x2500));
}

}  // namespace
}  // namespace halvane::font::sprite
