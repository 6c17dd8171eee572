/*
 * Checks the sprite canvas and the shared fill and middle-line helpers on small cells whose result
 * can be worked out by hand. Each test takes an empty canvas, or a hand-built one for packed
 * pixels, draws on it and reads the result back. Reads go either through cell coordinates or
 * straight into the surface bytes, where the margins have to be added by hand.
 */
#include "raster/sprite/canvas.h"

#include <gtest/gtest.h>

#include "raster/sprite/draw.h"
#include "raster/testing/sprite_drawing.h"

namespace halvane::font::sprite {
namespace {

using testing::Drawn;
using testing::metrics_for;

Drawn blank(uint32_t w, uint32_t h) {
  Drawn d;
  d.width = w, d.height = h;
  auto c = make_canvas(heap_allocator(), w, h);
  EXPECT_TRUE(c.ok());
  d.canvas = *c;
  return d;
}

TEST(SpriteCanvas, PixelsInTheMarginLandAndPastItAreDropped) {
  Drawn d = blank(10, 20);  // padding 2 and 5
  ASSERT_EQ(d.canvas.padding_x, 2u);
  d.canvas.pixel(-1, 0, 255);
  // Cell (-1, 0) is surface column -1 + 2 = 1 and row 0 + 5 = 5, and a surface row is 10 + 2 * 2 =
  // 14 bytes long.
  EXPECT_EQ(d.canvas.surface.bytes()[5 * 14 + 1], 255);
  // The next three miss by one: -3 + 2 is column -1, 12 + 2 is column 14 of 14, and 25 + 5 is row
  // 30 of 30. The INT32 extremes check that adding the padding does not wrap back onto the
  // surface.
  d.canvas.pixel(-3, 0, 255);
  d.canvas.pixel(12, 0, 255);
  d.canvas.pixel(0, 25, 255);
  d.canvas.pixel(INT32_MAX, INT32_MAX, 255);
  d.canvas.pixel(INT32_MIN, 0, 255);
  size_t inked = 0;
  for (size_t i = 0; i < d.canvas.surface.length; ++i) inked += d.canvas.surface.bytes()[i] != 0;
  EXPECT_EQ(inked, 1u);
}

TEST(SpriteCanvas, PackedFormatsKeepTheOtherBitsOfTheByte) {
  auto s = raster::Surface::init_pixel(heap_allocator(), {0, raster::PixelFormat::alpha4}, 4, 1);
  ASSERT_TRUE(s.ok());
  // The padding stays at its default of 0, so cell and surface coordinates coincide here.
  Canvas c;
  c.surface = *s;
  c.allocator = &heap_allocator();
  c.surface.bytes()[0] = 0x30;
  c.pixel(0, 0, 128);  // even index: low nibble
  EXPECT_EQ(c.surface.bytes()[0], 0x38);
  c.surface.bytes()[1] = 0x03;
  c.pixel(3, 0, 128);  // odd index: high nibble
  EXPECT_EQ(c.surface.bytes()[1], 0x83);
  c.surface.deinit(heap_allocator());
}

TEST(SpriteCanvas, FractionFillsMeetAndOverlapOnAnOddHalf) {
  const Metrics m = metrics_for(11, 4);
  Drawn left = blank(11, 4), right = blank(11, 4), none = blank(11, 4);
  // The left half ends at round(5.5) = 6 and the right half starts at 11 - 6 = 5, so both ink
  // column 5.
  draw::common::fill(m, left.canvas, 0, 0.5, 0, 1);
  draw::common::fill(m, right.canvas, 0.5, 1, 0, 1);
  draw::common::fill(m, none.canvas, 0, 0, 0, 1);
  EXPECT_EQ(left.art(), "######.....\n######.....\n######.....\n######.....\n");
  EXPECT_EQ(right.art(), ".....######\n.....######\n.....######\n.....######\n");
  EXPECT_EQ(none.art(), "...........\n...........\n...........\n...........\n");
}

TEST(SpriteCanvas, MiddleLinesSitInTheMiddleAndStartAtZeroWhenTooThick) {
  Metrics m = metrics_for(3, 9, 2);
  Drawn d = blank(3, 9);
  draw::common::hline_middle(m, d.canvas);
  EXPECT_EQ(d.art(), "...\n...\n...\n###\n###\n...\n...\n...\n...\n");
  // 12 exceeds the 9 rows, so the saturating subtraction puts the top at row 0 instead of wrapping
  // to a huge one.
  m.box_thickness = 12;
  Drawn thick = blank(3, 9);
  draw::common::hline_middle(m, thick.canvas);
  EXPECT_EQ(thick.at(0, 0), 255);
  EXPECT_EQ(thick.at(2, 8), 255);
  m = metrics_for(9, 3, 2);
  Drawn v = blank(9, 3);
  draw::common::vline_middle(m, v.canvas);
  EXPECT_EQ(v.art(), "...##....\n...##....\n...##....\n");
}

TEST(SpriteCanvas, InvertingAnEmptyCanvasInksTheMarginsToo) {
  Drawn d = blank(4, 8);
  d.canvas.invert();
  for (size_t i = 0; i < d.canvas.surface.length; ++i) ASSERT_EQ(d.canvas.surface.bytes()[i], 255);
}

TEST(SpriteCanvas, TrimKeepsOnlyInkedRowsAndColumnsInsideTheClip) {
  Drawn d = blank(10, 20);
  d.canvas.rect(3, 4, 2, 5, 255);
  d.canvas.trim();
  // Clip edges count from the surface's edge, not the cell's, hence the padding of 2 and 5 in the
  // sums.
  EXPECT_EQ(d.canvas.clip_left, 2u + 3);
  EXPECT_EQ(d.canvas.clip_top, 5u + 4);
  EXPECT_EQ(d.canvas.region_width(), 2u);
  EXPECT_EQ(d.canvas.region_height(), 5u);

  // Ink in a margin clipped away never counts.
  Drawn m = blank(10, 20);
  m.canvas.pixel(-1, -1, 255);
  m.canvas.clip_to_cell();
  m.canvas.trim();
  EXPECT_EQ(m.canvas.region_width(), 0u);
  EXPECT_EQ(m.canvas.region_height(), 0u);
}

TEST(SpriteCanvas, InnerStrokeOfTheCellIsAFrameInsideIt) {
  Drawn d = blank(10, 20);
  raster::Path path;
  path.transformation.x0 = d.canvas.padding_x;
  path.transformation.y0 = d.canvas.padding_y;
  ASSERT_EQ(path.move_to(0, 0), raster::Error::None);
  ASSERT_EQ(path.line_to(10, 0), raster::Error::None);
  ASSERT_EQ(path.line_to(10, 20), raster::Error::None);
  ASSERT_EQ(path.line_to(0, 20), raster::Error::None);
  ASSERT_EQ(path.close_path(), raster::Error::None);
  ASSERT_EQ(d.canvas.inner_stroke_path(path, Canvas::line_options(2)), raster::Error::None);
  // The loops cover the margins too, so a stroke spilling outside the path would fail.
  for (int32_t y = -5; y < 25; ++y)
    for (int32_t x = -2; x < 12; ++x) {
      const bool inside = x >= 0 && x < 10 && y >= 0 && y < 20;
      const bool frame = inside && (x < 2 || x >= 8 || y < 2 || y >= 18);
      ASSERT_EQ(d.at(x, y), frame ? 255 : 0) << x << "," << y;
    }
}

}  // namespace
}  // namespace halvane::font::sprite
