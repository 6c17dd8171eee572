#include "renderer/gl/image_draw.h"

#include <gtest/gtest.h>

#include "kitty/test_client.h"
#include "kitty/test_support.h"
#include "renderer/background_image.h"
#include "renderer/image_placeholder.h"
#include "renderer/gl/test_headless.h"
#include "terminal/sgr.h"

namespace halvane::renderer::gl {
namespace {

using kitty::testing::apc;
using kitty::testing::base64;
using testing::Rgba;

// Within one step of rounding.
::testing::AssertionResult near(Rgba got, Rgba want) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > 1) {
      return ::testing::AssertionFailure() << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                           << "," << int(got[3]) << " want " << int(want[0]) << "," << int(want[1])
                                           << "," << int(want[2]) << "," << int(want[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

class ImageDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!context.ok()) GTEST_SKIP() << "no EGL surfaceless OpenGL 4.3 context";
    std::string error;
    ASSERT_TRUE(pipelines.init(error)) << error;
  }
  testing::HeadlessContext context;
  ImagePipelines pipelines;
};

std::string solid(uint32_t w, uint32_t h, Rgba c) {
  std::string px;
  for (uint32_t i = 0; i < w * h; ++i) px += {char(c[0]), char(c[1]), char(c[2]), char(c[3])};
  return px;
}

TEST_F(ImageDraw, KittyAndPlaceholderImagesAppearAtTheirCells) {
  // 20 x 10 cells of 8 x 16 pixels.
  kitty::testing::Client c;
  c.write(apc("a=t,q=2,f=32,s=16,v=16,i=1", base64(solid(16, 16, {200, 100, 50, 255}))));
  c.t.setCursorPos(3, 4);  // row 2, column 3
  c.write(apc("a=p,q=2,i=1"));
  // A 16 x 32 image shown by a 2 x 2 block of placeholder cells at row 5, column 10.
  c.write(apc("a=t,q=2,f=32,s=16,v=32,i=2", base64(solid(16, 32, {30, 60, 220, 255}))));
  c.write(apc("a=p,U=1,q=2,i=2,c=2,r=2"));
  using terminal::sgr::Attribute;
  ASSERT_TRUE(c.t.setAttribute(Attribute::withRgb(Attribute::Tag::direct_color_fg, {0, 0, 2})));
  for (uint32_t row = 0; row < 2; ++row) {
    c.t.setCursorPos(static_cast<uint16_t>(6 + row), 11);
    for (uint32_t col = 0; col < 2; ++col) {
      ASSERT_TRUE(c.t.print(0x10EEEE));
      ASSERT_TRUE(c.t.print(image::placeholder::diacriticAt(row)));
      ASSERT_TRUE(c.t.print(image::placeholder::diacriticAt(col)));
    }
  }

  image::State state;
  state.kittyUpdate(c.t, c.storage(), 8, 16);
  state.uploadAndUnload(imageTextureMaker());
  testing::Target target(160, 160);
  testing::UniformBuffer uniforms(testing::uniformsFor(160, 160, 8, 16));
  target.clear(0, 0, 0, 1);
  pipelines.drawLayer(state, image::Layer::below_text);
  pipelines.drawLayer(state, image::Layer::above_text);

  const Rgba black{0, 0, 0, 255};
  // The kitty image covers x 24..39, y 32..47.
  EXPECT_TRUE(near(target.pixel(24, 32), {200, 100, 50, 255}));
  EXPECT_TRUE(near(target.pixel(39, 47), {200, 100, 50, 255}));
  EXPECT_TRUE(near(target.pixel(23, 40), black));
  EXPECT_TRUE(near(target.pixel(30, 48), black));
  // The placeholder image covers x 80..95, y 80..111.
  EXPECT_TRUE(near(target.pixel(80, 80), {30, 60, 220, 255}));
  EXPECT_TRUE(near(target.pixel(95, 111), {30, 60, 220, 255}));
  EXPECT_TRUE(near(target.pixel(96, 100), black));
  EXPECT_TRUE(near(target.pixel(88, 112), black));
  EXPECT_TRUE(near(target.pixel(88, 79), black));
}

TEST_F(ImageDraw, HalfTransparentPixelsBlendOverWhatIsBelow) {
  image::State state;
  const std::vector<uint8_t> px = {255, 255, 255, 128};
  ASSERT_TRUE(state.prepImage(image::Id::kittyImage(1), {}, image::Source{px, 1, 1, image::Format::rgba}));
  image::Placement p;
  p.image_id = image::Id::kittyImage(1);
  p.width = 4;
  p.height = 4;
  p.source_width = 1;
  p.source_height = 1;
  ASSERT_TRUE(state.addPlacement(p));
  state.below_backgrounds_end = state.below_text_end = 0;
  state.uploadAndUnload(imageTextureMaker());
  testing::Target target(8, 8);
  testing::UniformBuffer uniforms(testing::uniformsFor(8, 8, 8, 8));
  target.clear(0, 0, 0, 1);
  pipelines.drawLayer(state, image::Layer::above_text);
  EXPECT_TRUE(near(target.pixel(1, 1), {128, 128, 128, 255}));
  EXPECT_TRUE(near(target.pixel(5, 5), {0, 0, 0, 255}));
}

TEST_F(ImageDraw, ZeroSizedTexturesAreRefused) {
  const image::TextureMaker make = imageTextureMaker();
  EXPECT_EQ(make(0, 4, {}), nullptr);
  EXPECT_EQ(make(4, 0, {}), nullptr);
  const std::vector<uint8_t> short_data(4);
  EXPECT_EQ(make(2, 2, short_data), nullptr);
}

// A 4 x 4 picture: red, green over blue, white quadrants.
std::unique_ptr<image::Texture> quadrants() {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const bool right = x >= 2;
      const bool bottom = y >= 2;
      const Rgba c = !bottom ? (right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255})
                             : (right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255});
      px.insert(px.end(), c.begin(), c.end());
    }
  }
  return imageTextureMaker()(4, 4, px);
}

TEST_F(ImageDraw, BackgroundImageFollowsFitPositionAndRepeat) {
  using Pos = config::BackgroundImagePosition;
  using Fit = config::BackgroundImageFit;
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  const Rgba bg{0, 0, 0, 255};
  struct Point {
    uint32_t x, y;
    Rgba color;
  };
  struct Case {
    const char* name;
    Pos position;
    Fit fit;
    bool repeat;
    float opacity;
    std::vector<Point> points;
  };
  // The target is 80 x 40.
  const Case cases[] = {
      {"contain center", Pos::center, Fit::contain, false, 1, {{10, 20, bg}, {30, 10, red}, {50, 30, white}, {70, 20, bg}}},
      {"contain top-left", Pos::top_left, Fit::contain, false, 1, {{10, 10, red}, {30, 30, white}, {50, 10, bg}}},
      {"contain bottom-right", Pos::bottom_right, Fit::contain, false, 1, {{50, 10, red}, {10, 10, bg}}},
      {"cover center", Pos::center, Fit::cover, false, 1, {{10, 5, red}, {70, 5, green}, {70, 35, white}, {10, 35, blue}}},
      {"stretch", Pos::top_left, Fit::stretch, false, 1, {{10, 10, red}, {70, 10, green}, {10, 30, blue}, {70, 30, white}}},
      {"none top-left", Pos::top_left, Fit::none, false, 1, {{1, 1, red}, {3, 3, white}, {10, 10, bg}}},
      {"none bottom-center", Pos::bottom_center, Fit::none, false, 1, {{38, 38, blue}, {41, 39, white}, {40, 30, bg}}},
      {"none repeat", Pos::top_left, Fit::none, true, 1, {{5, 5, red}, {7, 7, white}, {7, 1, green}, {79, 39, white}}},
      {"stretch half opacity", Pos::top_left, Fit::stretch, false, 0.5f, {{10, 10, {128, 0, 0, 255}}}},
  };
  const std::unique_ptr<image::Texture> picture = quadrants();
  ASSERT_NE(picture, nullptr);
  testing::Target target(80, 40);
  testing::UniformBuffer uniforms(testing::uniformsFor(80, 40, 8, 16));
  for (const Case& c : cases) {
    target.clear(0, 0, 0, 0);
    pipelines.drawBackground(*picture, background::record(c.opacity, c.position, c.fit, c.repeat));
    for (const Point& p : c.points) {
      EXPECT_TRUE(near(target.pixel(p.x, p.y), p.color)) << c.name << " at " << p.x << "," << p.y;
    }
  }
}

}  // namespace
}  // namespace halvane::renderer::gl
