// Kitty images, placeholder images and the background picture drawn by the
// renderer on the headless context and read back.
#include "renderer/gl/image_draw.h"

#include <gtest/gtest.h>

#include <array>

#include "kitty/png.h"
#include "kitty/testing/graphics_client.h"
#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"
#include "renderer/background_image.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/testing/scene.h"
#include "renderer/image_placeholder.h"
#include "terminal/sgr.h"

namespace halvane::renderer::gl {
namespace {

using kitty::testing::apc;
using kitty::testing::base64;
using Pixel = std::array<uint8_t, 4>;

// A renderer drawing nothing but its background colour (black) and images
// on a grid of columns x rows cells of 8 x 16 pixels.
struct Drawn {
  // Members are destroyed from the bottom up, so the image textures go while the backend still
  // exists, and shown outlives the renderer it watches.
  testing::ShownFrames shown;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<Images> images;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;

  // Builds the backend, the renderer on top of it, then the images, whose size limit comes from
  // the backend. A failure is recorded here and false returned, so callers stop with ASSERT_TRUE.
  // For 20 x 10 cells and a padding of 4 the screen is 20 * 8 + 8 = 168 by 10 * 16 + 8 = 168
  // pixels.
  bool init(uint16_t columns, uint16_t rows, uint32_t padding) {
    Result<std::unique_ptr<Backend>> b = Backend::create_headless({});
    if (!b) {
      ADD_FAILURE() << "no headless EGL context: error." << error_name(b.error());
      return false;
    }
    backend = std::move(b.value());
    Result<std::unique_ptr<Renderer>> r = Renderer::create(*backend);
    if (!r) {
      ADD_FAILURE() << "renderer: error." << error_name(r.error());
      return false;
    }
    renderer = std::move(r.value());
    shown.watch(*renderer);
    images = std::make_unique<Images>(backend->max_texture_size);
    // The renderer gets a plain pointer; Drawn keeps the ownership.
    renderer->images = images.get();
    renderer->uniforms.cell_size = {8, 16};
    renderer->uniforms.grid_size = {columns, rows};
    renderer->uniforms.bg_color = {0, 0, 0, 0xFF};
    renderer->padding = {padding, padding, padding, padding};
    renderer->cells_bg.assign(size_t{columns} * rows, shaders::CellBg{0, 0, 0, 0});
    width = columns * 8 + 2 * padding;
    height = rows * 16 + 2 * padding;
    backend->layer.set_bounds(width, height);
    return true;
  }

  // Draws a frame and takes what is shown.
  bool draw() {
    // Nothing in these tests updates the cells through the renderer, so the flag is raised by hand
    // for every frame.
    renderer->cells_rebuilt = true;
    if (const Status s = renderer->draw_frame(true); !s) {
      ADD_FAILURE() << "draw: error." << error_name(s.error());
      return false;
    }
    rgba = shown.last.rgba;
    // at() indexes without a bounds check, so a frame of another size must fail here first.
    return rgba.size() == size_t{width} * height * 4;
  }

  // Rows run top first with four bytes a pixel: on a screen 168 wide, (28, 36) starts at byte (36
  // * 168 + 28) * 4 = 24304. The point must lie inside the screen.
  Pixel at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

::testing::AssertionResult near(Pixel got, Pixel want) {
  for (size_t i = 0; i < 4; ++i) {
    // One step of rounding is allowed in each channel: for 188, the values 187 to 189 pass and 190
    // fails.
    if (std::abs(int(got[i]) - int(want[i])) > 1) {
      return ::testing::AssertionFailure() << "got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                           << "," << int(got[3]) << " want " << int(want[0]) << "," << int(want[1])
                                           << "," << int(want[2]) << "," << int(want[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Raw RGBA bytes held in a string, ready for base64(); 16 x 16 gives 1024 bytes.
std::string solid(uint32_t w, uint32_t h, Pixel c) {
  std::string px;
  for (uint32_t i = 0; i < w * h; ++i) px += {char(c[0]), char(c[1]), char(c[2]), char(c[3])};
  return px;
}

constexpr Pixel kBlack{0, 0, 0, 0xFF};

TEST(GlImageDraw, KittyAndPlaceholderImagesAppearAtTheirCells) {
  // The terminal: 20 x 10 cells of 8 x 16 pixels.
  kitty::testing::Client c;
  // a=t only stores the image; it shows once the a=p command below places it at the cursor. q=2
  // silences the replies.
  c.write(apc("a=t,q=2,f=32,s=16,v=16,i=1", base64(solid(16, 16, {200, 100, 50, 255}))));
  c.t.set_cursor_pos(3, 4);  // row 2, column 3
  c.write(apc("a=p,q=2,i=1"));
  // A 16 x 32 image shown by a 2 x 2 block of placeholder cells at row 5, column 10.
  c.write(apc("a=t,q=2,f=32,s=16,v=32,i=2", base64(solid(16, 32, {30, 60, 220, 255}))));
  // U=1 makes a virtual placement that draws nothing by itself: it only sets the 2 x 2 cell size
  // for the placeholder cells printed below.
  c.write(apc("a=p,U=1,q=2,i=2,c=2,r=2"));
  using terminal::sgr::Attribute;
  // Placeholder cells name their image by the foreground colour, so the colour 0, 0, 2 stands for
  // image 2.
  ASSERT_TRUE(c.t.set_attribute(Attribute::with_rgb(Attribute::Tag::direct_color_fg, {0, 0, 2})));
  for (uint32_t row = 0; row < 2; ++row) {
    // Cursor positions count from one, so 6 and 11 are row 5 and column 10 of the grid.
    c.t.set_cursor_pos(static_cast<uint16_t>(6 + row), 11);
    for (uint32_t col = 0; col < 2; ++col) {
      // The order matters: the placeholder character first, then the mark for the row within the
      // image, then the one for the column.
      ASSERT_TRUE(c.t.print(0x10EEEE));
      ASSERT_TRUE(c.t.print(image::placeholder::diacritic_at(row)));
      ASSERT_TRUE(c.t.print(image::placeholder::diacritic_at(col)));
    }
  }

  Drawn d;
  ASSERT_TRUE(d.init(20, 10, 4));
  d.images->state.kitty_update(c.t, c.storage(), 8, 16);
  ASSERT_TRUE(d.draw());
  // The grid starts 4 pixels in. The kitty image covers x 28..43, y 36..51.
  EXPECT_TRUE(near(d.at(28, 36), {200, 100, 50, 255}));
  // The corner is at 4 + 3 * 8 = 28 across and 4 + 2 * 16 = 36 down, and 16 pixels each way end at
  // 43 and 51.
  EXPECT_TRUE(near(d.at(43, 51), {200, 100, 50, 255}));
  // One pixel to the left and one below, so a shifted or enlarged image is noticed.
  EXPECT_TRUE(near(d.at(27, 44), kBlack));
  EXPECT_TRUE(near(d.at(35, 52), kBlack));
  // The placeholder image covers x 84..99, y 84..115.
  EXPECT_TRUE(near(d.at(84, 84), {30, 60, 220, 255}));
  // Column 10 starts at 4 + 10 * 8 = 84 and row 5 at 4 + 5 * 16 = 84; two cells each way add 16
  // and 32 pixels.
  EXPECT_TRUE(near(d.at(99, 115), {30, 60, 220, 255}));
  EXPECT_TRUE(near(d.at(100, 100), kBlack));
  EXPECT_TRUE(near(d.at(92, 116), kBlack));
  EXPECT_TRUE(near(d.at(92, 83), kBlack));

  // Deleted in the terminal: gone from the next frame, its texture released.
  c.write(apc("a=d,d=I,i=1,q=2"));
  d.images->state.kitty_update(c.t, c.storage(), 8, 16);
  ASSERT_TRUE(d.draw());
  EXPECT_TRUE(near(d.at(30, 40), kBlack));
  EXPECT_EQ(d.images->state.images.count(image::Id::kitty_image(1)), 0u);
}

TEST(GlImageDraw, ZeroSizedOrOversizedTexturesAreRefused) {
  // The maker calls GL directly and no Drawn is built here, so the context has to be brought up
  // first.
  ASSERT_NE(testing::context(), nullptr);
  const image::TextureMaker make = image_texture_maker(64);
  // Exactly enough bytes for 65 x 4, so that size can only be refused for its width.
  const std::vector<uint8_t> px(65 * 4 * 4);
  EXPECT_EQ(make(0, 4, px), nullptr);
  EXPECT_EQ(make(4, 0, px), nullptr);
  EXPECT_EQ(make(65, 4, px), nullptr);
  // 4 x 4 needs 64 bytes and gets 4.
  EXPECT_EQ(make(4, 4, std::vector<uint8_t>(4)), nullptr);
  EXPECT_NE(make(4, 4, px), nullptr);
}

TEST(GlImageDraw, BackgroundImageFollowsFitPositionAndRepeat) {
  using Pos = config::BackgroundImagePosition;
  using Fit = config::BackgroundImageFit;
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  // Points on scaled pictures keep away from the borders between quadrants, where linear sampling
  // mixes the colours.
  struct Point {
    uint32_t x, y;
    Pixel color;
  };
  // Contain scales by the smaller ratio, 40 / 4 = 10, giving 40 x 40 pixels, which centred cover x
  // 20..59. Cover takes the larger, 80 / 4 = 20, giving 80 x 80, of which the middle 40 rows show.
  struct Case {
    const char* name;
    Pos position;
    Fit fit;
    bool repeat;
    float opacity;
    // Without scaling, bottom-center puts the picture at x 38..41, y 36..39. Repeated from the top
    // left, a point reads the picture at its coordinates modulo 4: (5, 5) reads (1, 1), which is
    // red, and (79, 39) reads (3, 3), white.
    std::vector<Point> points;
  };
  // The screen is 80 x 40; the picture 4 x 4: red, green over blue, white.
  const Case cases[] = {
      {"contain center", Pos::center, Fit::contain, false, 1, {{10, 20, kBlack}, {30, 10, red}, {50, 30, white}, {70, 20, kBlack}}},
      {"contain top-left", Pos::top_left, Fit::contain, false, 1, {{10, 10, red}, {30, 30, white}, {50, 10, kBlack}}},
      {"contain bottom-right", Pos::bottom_right, Fit::contain, false, 1, {{50, 10, red}, {10, 10, kBlack}}},
      {"cover center", Pos::center, Fit::cover, false, 1, {{10, 5, red}, {70, 5, green}, {70, 35, white}, {10, 35, blue}}},
      {"stretch", Pos::top_left, Fit::stretch, false, 1, {{10, 10, red}, {70, 10, green}, {10, 30, blue}, {70, 30, white}}},
      {"none top-left", Pos::top_left, Fit::none, false, 1, {{1, 1, red}, {3, 3, white}, {10, 10, kBlack}}},
      {"none bottom-center", Pos::bottom_center, Fit::none, false, 1, {{38, 38, blue}, {41, 39, white}, {40, 30, kBlack}}},
      {"none repeat", Pos::top_left, Fit::none, true, 1, {{5, 5, red}, {7, 7, white}, {7, 1, green}, {79, 39, white}}},
      // Composed in linear space, then encoded: half of red is 188.
      {"stretch half opacity", Pos::top_left, Fit::stretch, false, 0.5f, {{10, 10, {188, 0, 0, 255}}}},
  };
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const Pixel p = y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : white);
      px.insert(px.end(), p.begin(), p.end());
    }
  }
  halvane::testing::ScratchDir dir;
  // Written to disk because prep_background_image() takes a path, which brings the PNG decoding
  // into the test as well.
  kitty::testing::write_file(dir / "quadrants.png", kitty::png::encode(4, 4, 4, px));

  Drawn d;
  ASSERT_TRUE(d.init(10, 2, 0));
  // Ten by two cells make only 80 x 32, so the screen is made 8 rows taller than the grid. width
  // and height have to follow, since draw() checks the frame size against them and at() indexes
  // with width.
  d.backend->layer.set_bounds(80, 40);
  d.width = 80, d.height = 40;
  ASSERT_TRUE(background::prep_background_image(d.images->background_image,
                                                config::Path{config::Path::Tag::required, dir / "quadrants.png"}));
  for (const Case& c : cases) {
    d.renderer->bg_image = background::record(c.opacity, c.position, c.fit, c.repeat);
    // The version moves with each new record, so the renderer can tell that it changed.
    ++d.renderer->bg_image_version;
    ASSERT_TRUE(d.draw()) << c.name;
    for (const Point& p : c.points) EXPECT_TRUE(near(d.at(p.x, p.y), p.color)) << c.name << " at " << p.x << "," << p.y;
  }

  // Unset: the next frame releases the picture and draws the plain background colour.
  d.renderer->uniforms.bg_color = {0x40, 0x40, 0x40, 0xFF};
  ASSERT_TRUE(background::prep_background_image(d.images->background_image, std::nullopt));
  ASSERT_TRUE(d.draw());
  EXPECT_FALSE(d.images->background_image);
  // This grey is neither the black of the cases above nor a colour of the picture, so a match
  // can't be left over from an earlier frame.
  EXPECT_TRUE(near(d.at(10, 10), {0x40, 0x40, 0x40, 0xFF}));
}

}  // namespace
}  // namespace halvane::renderer::gl
