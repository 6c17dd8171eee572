#include "renderer/image_placeholder.h"

#include <gtest/gtest.h>

#include "kitty/testing/graphics_client.h"
#include "kitty/testing/encoders.h"
#include "renderer/testing/image_layers.h"
#include "terminal/sgr.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::image {
namespace {

using halvane::testing::LogCapture;
using kitty::testing::apc;
using kitty::testing::base64;
using kitty::testing::Client;
using placeholder::diacritic_at;
using terminal::sgr::Attribute;
using testing::describe_layer;
using testing::FakeGpu;
using Tag = Attribute::Tag;

constexpr uint32_t kPlaceholder = 0x10EEEE;

// Renderer cells of 10 x 20 pixels.
struct Screen {
  Client c{20, 10};
  State state;
  FakeGpu gpu;

  void transmit(uint32_t id, uint32_t w, uint32_t h) {
    c.write(apc("a=t,q=2,f=32,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",i=" + std::to_string(id),
                base64(std::string(size_t{w} * h * 4, '\x40'))));
  }
  void virtual_placement(const std::string& keys) { c.write(apc("a=p,U=1,q=2," + keys)); }
  void at(uint16_t row, uint16_t col) { c.t.set_cursor_pos(row + 1, col + 1); }
  void fg(uint32_t id) { ASSERT_TRUE(c.t.set_attribute(Attribute::with_rgb(Tag::direct_color_fg, rgb(id)))); }
  void underline(uint32_t id) { ASSERT_TRUE(c.t.set_attribute(Attribute::with_rgb(Tag::underline_color, rgb(id)))); }
  static terminal::RGB rgb(uint32_t v) {
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  // One placeholder cell with up to three diacritics (by index).
  void cell(std::initializer_list<uint32_t> diacritics = {}) {
    ASSERT_TRUE(c.t.print(kPlaceholder));
    for (const uint32_t d : diacritics) ASSERT_TRUE(c.t.print(diacritic_at(d)));
  }
  std::vector<std::string> frame(uint32_t cell_w = 10, uint32_t cell_h = 20) {
    state.kitty_update(c.t, c.storage(), cell_w, cell_h);
    state.upload_and_unload(gpu.maker());
    return describe_layer(state, Layer::below_text);
  }
};

TEST(Placeholder, DiacriticsTableIsTheProtocols) {
  EXPECT_EQ(diacritic_at(0), 0x0305u);
  EXPECT_EQ(diacritic_at(placeholder::kDiacriticCount - 1), 0x1D244u);
  EXPECT_EQ(placeholder::diacritic_index(0x0305), 0u);
  EXPECT_EQ(placeholder::diacritic_index(0x030D), 1u);
  EXPECT_EQ(placeholder::diacritic_index(0x1D244), 296u);
  EXPECT_FALSE(placeholder::diacritic_index(0x0300));
  for (uint32_t i = 1; i < placeholder::kDiacriticCount; ++i) ASSERT_LT(diacritic_at(i - 1), diacritic_at(i));
}

TEST(Placeholder, ARowOfCellsInheritsDiacriticsIntoOneRun) {
  Screen s;
  s.transmit(5, 100, 20);
  s.virtual_placement("i=5,c=10,r=1");
  s.at(2, 3);
  s.fg(5);
  s.cell({0, 0});
  for (int i = 0; i < 9; ++i) s.cell();
  EXPECT_EQ(s.frame(), std::vector<std::string>{"grid 3,2 offset 0,0 source 0,0,100,20 size 100,20"});
  EXPECT_EQ(s.state.placements.at(0).z, -1);
  EXPECT_TRUE(s.state.has_virtual_placements);
}

TEST(Placeholder, ASquareImageFillsItsGridSliceBySlice) {
  Screen s;
  s.transmit(7, 40, 40);
  s.virtual_placement("i=7,c=4,r=2");
  s.fg(7);
  for (uint32_t row = 0; row < 2; ++row) {
    s.at(static_cast<uint16_t>(row), 0);
    for (uint32_t col = 0; col < 4; ++col) s.cell({row, col});
  }
  EXPECT_EQ(s.frame(), (std::vector<std::string>{"grid 0,0 offset 0,0 source 0,0,40,20 size 40,20",
                                                 "grid 0,1 offset 0,0 source 0,20,40,20 size 40,20"}));
  // One cell alone shows its 10 x 20 slice.
  s.at(5, 9);
  s.cell({1, 2});
  const auto drawn = s.frame();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "grid 9,5 offset 0,0 source 20,20,10,20 size 10,20"), drawn.end());
}

TEST(Placeholder, RunsBreakOnSkippedColumnsAndOtherPlacements) {
  Screen s;
  s.transmit(5, 40, 20);
  s.virtual_placement("i=5,p=9,c=4,r=1");
  s.virtual_placement("i=5,c=4,r=1");
  s.fg(5);
  // Columns 0, 1, then 3: the skip starts a new run at column 3.
  s.cell({0, 0});
  s.cell();
  s.cell({0, 3});
  // The same image under placement 9 (underline colour) is a run of its own.
  s.underline(9);
  s.cell({0, 0});
  EXPECT_EQ(s.frame(), (std::vector<std::string>{"grid 0,0 offset 0,0 source 0,0,20,20 size 20,20",
                                                 "grid 2,0 offset 0,0 source 30,0,10,20 size 10,20",
                                                 "grid 3,0 offset 0,0 source 0,0,10,20 size 10,20"}));
}

// Where a run of `count` cells at image row `row`, column `column` (on screen
// at that row and column) shows a w x h image fitted into columns x rows
// cells of 10 x 20 pixels.
std::string placed(uint32_t w, uint32_t h, uint32_t columns, uint32_t rows, uint32_t row, uint32_t column,
                   uint32_t count) {
  kitty::ImageStorage::Placement vp;
  vp.columns = columns;
  vp.rows = rows;
  const auto grid = placeholder::grid_for(vp, w, h, 10, 20);
  if (!grid) return "error";
  placeholder::Run run;
  run.row = row;
  run.column = column;
  run.count = count;
  run.screen_row = static_cast<int32_t>(row);
  run.screen_column = static_cast<uint16_t>(column);
  const auto p = placeholder::place_run(run, w, h, *grid);
  return p ? testing::describe(instance_of(*p)) : "nothing";
}

TEST(Placeholder, AnImageIsFittedAndCentredInItsGrid) {
  // 100 x 50 in 4 x 4 cells: scale 0.4, 75 image pixels of margin above and below.
  EXPECT_EQ(placed(100, 50, 4, 4, 0, 0, 4), "nothing");
  EXPECT_EQ(placed(100, 50, 4, 4, 1, 0, 4), "grid 0,1 offset 0,10 source 0,0,100,25 size 40,10");
  EXPECT_EQ(placed(100, 50, 4, 4, 2, 0, 4), "grid 0,2 offset 0,0 source 0,25,100,25 size 40,10");
  EXPECT_EQ(placed(100, 50, 4, 4, 3, 0, 4), "nothing");
  // 20 x 80 in 4 x 2 cells: scale 0.5, 30 image pixels of margin left and right.
  EXPECT_EQ(placed(20, 80, 4, 2, 0, 0, 1), "nothing");
  EXPECT_EQ(placed(20, 80, 4, 2, 0, 1, 1), "grid 1,0 offset 5,0 source 0,0,10,40 size 5,20");
  EXPECT_EQ(placed(20, 80, 4, 2, 0, 2, 1), "grid 2,0 offset 0,0 source 10,0,10,40 size 5,20");
  EXPECT_EQ(placed(20, 80, 4, 2, 0, 3, 1), "nothing");
  EXPECT_EQ(placed(20, 80, 4, 2, 1, 0, 4), "grid 0,1 offset 15,0 source 0,40,20,40 size 10,20");
  // Grids of 65,536 cells or more are refused.
  EXPECT_EQ(placed(20, 80, 65536, 2, 0, 0, 1), "error");
}

TEST(Placeholder, BadCellsAndMissingImagesAreLoggedAndSkipped) {
  Screen s;
  LogCapture log;
  s.transmit(5, 10, 20);
  s.virtual_placement("i=5");
  s.fg(5);
  // A row diacritic that is not one: absent, so row 0 column 0.
  ASSERT_TRUE(s.c.t.print(kPlaceholder));
  ASSERT_TRUE(s.c.t.print(0x0300));
  // A high diacritic of index 256 or more is absent too.
  s.at(1, 0);
  s.cell({0, 0, 260});
  // No image 6, and no virtual placement of image 5 numbered 3.
  s.at(2, 0);
  s.fg(6);
  s.cell();
  s.at(3, 0);
  s.fg(5);
  s.underline(3);
  s.cell();
  EXPECT_EQ(s.frame(), (std::vector<std::string>{"grid 0,0 offset 0,0 source 0,0,10,20 size 10,20",
                                                 "grid 0,1 offset 0,0 source 0,0,10,20 size 10,20"}));
  EXPECT_TRUE(log.contains("kitty_gfx: virtual placement with invalid row diacritic cp=300"));
  EXPECT_TRUE(log.contains("kitty_gfx: virtual placement with invalid high diacritic cp=A8EA value=260"));
  EXPECT_TRUE(log.contains("renderer_image: missing image for virtual placement, ignoring image_id=6"));
  EXPECT_TRUE(
      log.contains("renderer_image: error rendering virtual placement err=error.PlacementMissingPlacement"));
}

TEST(Placeholder, AZeroCellSizeIsRefusedBeforeDividing) {
  Screen s;
  LogCapture log;
  s.transmit(5, 10, 20);
  s.virtual_placement("i=5");
  s.fg(5);
  s.cell();
  EXPECT_TRUE(s.frame(0, 20).empty());
  EXPECT_TRUE(s.frame(10, 0).empty());
  EXPECT_TRUE(log.contains("renderer_image: error rendering virtual placement err=error.ZeroSize"));
  kitty::ImageStorage::Placement vp;
  EXPECT_EQ(placeholder::grid_for(vp, 0, 20, 10, 20).error(), Error::ZeroSize);
}

TEST(Placeholder, ScanIsSkippedWithoutVirtualPlacements) {
  Screen s;
  s.transmit(5, 10, 20);
  s.c.write(apc("a=p,q=2,i=5"));  // a real placement at the cursor, which then moves on
  s.fg(5);
  s.cell();
  s.frame();
  EXPECT_FALSE(s.state.has_virtual_placements);
  EXPECT_TRUE(describe_layer(s.state, Layer::below_text).empty());
  EXPECT_EQ(describe_layer(s.state, Layer::above_text).size(), 1u);
}

}  // namespace
}  // namespace halvane::renderer::image
