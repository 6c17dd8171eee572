// Frames drawn by the renderer on the headless context and read back.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kitty/testing/encoders.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/testing/png_files.h"
#include "renderer/gl/testing/scene.h"
#include "test_paths.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::gl {
namespace {

using testing::Scene;
using Pixel = std::array<uint8_t, 4>;

// The golden frame, checked by eye when it was made (2026-12-16).
const std::string kGolden = std::string(HALVANE_SOURCE_DIR) + "/engine/renderer/gl/testdata/frame_2026-12-16.png";

using Drawn = testing::Setup;

// Overrides just the blending, so the remaining setup options keep their defaults. Tests check the
// result for null before using it.
std::unique_ptr<Drawn> make(Blending blending = Blending::native) { return testing::setup({.blending = blending}); }

// Pixels are four bytes each in rows from the top, so (5, 10) in an image 100 wide starts at byte
// (10 * 100 + 5) * 4 = 4020. There is no bounds check: callers first assert the image's width,
// which also catches an empty image. Widening `y` first keeps the product out of 32-bit
// arithmetic.
Pixel at(const testing::Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Lowercase hex with two digits a channel, so expected strings must be lowercase too: {0x1E, 0x1E,
// 0x28, 0xFF} gives "1e1e28ff". Eight digits and the terminator take 9 of the 16 bytes.
std::string str(Pixel p) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
  return text;
}

// Compares channel by channel, alpha included, and the tolerance is inclusive: 0x8F against 0x90
// passes at 1 and fails at 0.
bool near(Pixel a, Pixel b, int tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  }
  return true;
}

TEST(GlDrawFrame, KnownScreenMatchesTheGoldenImage) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // A synchronous draw shows its frame before it returns, so `shown.last` holds this frame's
  // pixels straight afterwards.
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  ASSERT_EQ(image.height, Scene::kHeight);

  const testing::Image golden = testing::read_png(kGolden);
  // A golden image that cannot be read comes back with width 0 and lands here, as does a run with
  // the variable set to whatever value. Both end in FAIL, so a run without a comparison cannot
  // pass. The frame goes to the build directory and the golden file stays as it was.
  if (golden.width == 0 || std::getenv("HALVANE_WRITE_GOLDEN") != nullptr) {
    const std::string made = std::string(HALVANE_BINARY_DIR) + "/frame_made.png";
    ASSERT_EQ(kitty::testing::write_png(made, image.width, image.height, 4, image.rgba), "");
    FAIL() << "no golden image at " << kGolden << "; this run's frame is " << made
           << " (look at it, then copy it there)";
  }
  // Both images are indexed with the same coordinates below, so a size mismatch has to stop the
  // test here.
  ASSERT_EQ(golden.width, image.width);
  ASSERT_EQ(golden.height, image.height);
  // Drivers may round a step differently; nothing may move.
  size_t differing = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      if (!near(at(image, x, y), at(golden, x, y), 2)) {
        // The count rises for each differing pixel, but the first five alone are printed; a
        // shifted frame would otherwise log thousands of lines.
        if (differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << str(at(image, x, y)) << ", golden "
                                             << str(at(golden, x, y));
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

// Exact pixels, in both target formats: the sRGB target encodes what the
// shaders leave linear, so solid colours come out the same.
class GlExactPixels : public ::testing::TestWithParam<Blending> {};

TEST_P(GlExactPixels, BackgroundGlyphInkCursorAndPadding) {
  auto d = make(GetParam());
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Must agree with the blending given to make(): an sRGB target encodes on write, so shaders that
  // had already encoded their output would have it encoded twice.
  d->renderer->uniforms.use_linear_blending = GetParam() != Blending::native;
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  // Native blending must give the exact bytes. On the linear path a colour is decoded and encoded
  // again, which can round a channel by one.
  const int tolerance = GetParam() == Blending::native ? 0 : 1;
  struct Case {
    const char* what;
    uint32_t x, y;
    Pixel expected;
  };
  // With 4 pixels of padding and 8 x 16 cells, cell (column, row) starts at (4 + 8 * column, 4 +
  // 16 * row). Cell (9, 1) thus covers x 76 to 83 and y 20 to 35, and (80, 28) is its middle. The
  // cursor cell (5, 2) starts at (44, 36), so its two samples lie 3,4 and 1,5 inside it.
  const Case cases[] = {
      {"background cell (9, 1)", 80, 28, {0x30, 0x60, 0x90, 0xFF}},
      {"red background cell (0, 3) above its glyph", 10, 53, {0xC0, 0x20, 0x20, 0xFF}},
      {"glyph ink in cell (0, 0)", 5, 10, {0xE0, 0xE0, 0xE0, 0xFF}},
      {"empty part of cell (0, 0)", 7, 8, {0x1E, 0x1E, 0x28, 0xFF}},
      {"cursor block in cell (5, 2)", 47, 40, {0x20, 0xD0, 0x20, 0xFF}},
      {"glyph ink under the cursor", 45, 41, {0x10, 0x10, 0x10, 0xFF}},
      {"colour glyph in cell (8, 2)", 70, 41, {0xFF, 0x80, 0x00, 0xFF}},
      {"top padding", 1, 1, {0x1E, 0x1E, 0x28, 0xFF}},
      {"bottom padding under the red cell", 8, Scene::kHeight - 2, {0x1E, 0x1E, 0x28, 0xFF}},
  };
  // Expectations rather than assertions, so one wrong pixel does not hide the results of the other
  // cases.
  for (const Case& c : cases) {
    EXPECT_TRUE(near(at(image, c.x, c.y), c.expected, tolerance))
        << c.what << ": " << str(at(image, c.x, c.y)) << ", wanted " << str(c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Blendings, GlExactPixels, ::testing::Values(Blending::native, Blending::linear));

// A frame without colour glyphs draws its text in a pipeline of its own: the
// text must come out as it does beside a colour glyph, to the bit, whatever
// its colour, translucency or cursor, in every way of blending it.
struct TextMode {
  // Becomes the suffix of the generated test's name, so it must be unique in the suite and hold
  // just letters, digits and underscores.
  const char* name;
  Blending blending;
  // A contrast ratio. 1 asks for nothing, since two equal colours already have 1:1; 3 makes the
  // shader adjust text that is too close to its background.
  float min_contrast;
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// TextMode. Without it a failure would print the struct's raw bytes.
void PrintTo(const TextMode& mode, std::ostream* out) { *out << mode.name; }

class GlTextWithoutColourGlyphs : public ::testing::TestWithParam<TextMode> {};

// Draws the same scene in two renderers, takes the colour glyph out of one, and compares the
// frames outside that glyph's cell. Separate renderers keep the buffers and textures of one draw
// from influencing the other.
TEST_P(GlTextWithoutColourGlyphs, IsTheSameAsBesideOne) {
  const TextMode mode = GetParam();
  auto with = make(mode.blending), without = make(mode.blending);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  for (Drawn* d : {with.get(), without.get()}) {
    d->scene.apply(*d->renderer, *d->backend);
    d->renderer->uniforms.use_linear_blending = mode.blending != Blending::native;
    d->renderer->uniforms.use_linear_correction = mode.blending == Blending::linear_corrected;
    d->renderer->uniforms.min_contrast = mode.min_contrast;
  }
  // List 0 holds the cursor glyph under the text, so row n is list n + 1 and row 2 is list 3. The
  // renderer reads these lists in place, so the removal reaches it without applying the scene
  // again.
  auto& row2 = without->scene.glyphs[3];
  // The glyph about to be removed must be the one in the colour atlas; otherwise both frames would
  // still contain a colour glyph and the comparison would prove nothing.
  ASSERT_EQ(row2.back().atlas, 1);
  row2.pop_back();
  ASSERT_TRUE(with->renderer->draw_frame(true).ok());
  ASSERT_TRUE(without->renderer->draw_frame(true).ok());
  const testing::Image &a = with->shown.last, &b = without->shown.last;
  ASSERT_EQ(a.width, Scene::kWidth);
  ASSERT_EQ(b.width, Scene::kWidth);
  // Cell (8, 2), where the colour glyph sits: 4 + 8 * 8 = 68 and 4 + 2 * 16 = 36.
  const uint32_t left = Scene::kPadding + 8 * Scene::kCellWidth, top = Scene::kPadding + 2 * Scene::kCellHeight;
  // Shows that the two frames really took different glyphs. If the colour glyph were absent from
  // both, the loop below would pass trivially.
  EXPECT_NE(str(at(a, left + 2, top + 6)), str(at(b, left + 2, top + 6))) << "the colour glyph was drawn";
  size_t differing = 0;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      // Half-open on both axes: x 68 to 75 and y 36 to 51 are left out, and the neighbouring cells
      // are still compared.
      const bool in_colour_cell = x >= left && x < left + Scene::kCellWidth && y >= top && y < top + Scene::kCellHeight;
      // Exact equality with no tolerance, unlike the golden test: both frames come from the same
      // driver, so rounding is no excuse for a difference.
      if (in_colour_cell || at(a, x, y) == at(b, x, y)) continue;
      if (differing++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << str(at(a, x, y)) << " / " << str(at(b, x, y));
    }
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlTextWithoutColourGlyphs,
                         ::testing::Values(TextMode{"plain", Blending::native, 1.0f},
                                           TextMode{"contrast", Blending::native, 3.0f},
                                           TextMode{"linear", Blending::linear, 1.0f},
                                           TextMode{"linear_corrected", Blending::linear_corrected, 1.0f}),
                         [](const ::testing::TestParamInfo<TextMode>& info) { return std::string(info.param.name); });

TEST(GlDrawFrame, EdgeCellsExtendIntoFlaggedPaddingOnly) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Two of the four sides are flagged, so one frame shows both the extended and the plain padding.
  d->renderer->uniforms.padding_extend = shaders::Uniforms::left | shaders::Uniforms::down;
  // Column 3 covers x 28 to 35, so the sample at (32, 1) lies right above it. With no colour in
  // this cell, the top padding would look the same whether or not it was extended.
  d->renderer->cells_bg[3] = {0x80, 0x40, 0x00, 0xFF};  // row 0 has a colour to extend upwards
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  EXPECT_EQ(str(at(image, 1, 28)), "306090ff") << "left padding beside row 1";
  EXPECT_EQ(str(at(image, 8, Scene::kHeight - 1)), "c02020ff") << "bottom padding under the red cell";
  EXPECT_EQ(str(at(image, Scene::kWidth - 1, 28)), "1e1e28ff") << "right padding is not flagged";
  EXPECT_EQ(str(at(image, 32, 1)), "1e1e28ff") << "top padding is not flagged";
}

TEST(GlDrawFrame, ATranslucentCellBackgroundBlendsOverTheBackgroundColour) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Alpha 0x80 is 128/255, about 0.502. Red gives 255 * 0.502 + 30 * 0.498 = 143 (0x8F), green 30
  // * 0.498 = 15 (0x0F) and blue 40 * 0.498 = 20 (0x14). Column 11 covers x 92 to 99, so the
  // sample at (96, 12) is near its middle.
  d->renderer->cells_bg[11] = {0xFF, 0x00, 0x00, 0x80};  // row 0, last column: no glyph
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  // Half red over 1e1e28, premultiplied.
  EXPECT_TRUE(near(at(image, 4 + 11 * 8 + 4, 12), {0x8F, 0x0F, 0x14, 0xFF}, 1)) << str(at(image, 4 + 11 * 8 + 4, 12));
  // One translucent rectangle means that not all of the frame's backgrounds have full alpha; the
  // opaque ones must still come out exact.
  EXPECT_EQ(str(at(image, 80, 28)), "306090ff") << "an opaque cell beside it";
}

TEST(GlDrawFrame, MinimumContrastTurnsFaintTextWhiteOrBlack) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Row 1's yellow text on blue is below 21:1, the highest ratio there is.
  d->renderer->uniforms.min_contrast = 21.0f;
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  // Cell (2, 1) starts at (20, 20), so this is pixel (21, 26), on the glyph's ink. Since 21:1 is
  // reached just by black against white, no text colour can meet it on blue, and either extreme is
  // accepted.
  const Pixel ink = at(image, 4 + 2 * 8 + 1, 4 + 16 + 6);
  EXPECT_TRUE(str(ink) == "ffffffff" || str(ink) == "000000ff") << str(ink);
  // The cursor glyph keeps its colour.
  EXPECT_EQ(str(at(image, 47, 40)), "20d020ff");
}

TEST(GlDrawFrame, ZeroSizedLayerDrawsNothingAndSucceeds) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // One side of zero is enough to make the target empty. The draw below is synchronous, which
  // would otherwise draw even with nothing changed.
  d->backend->layer.set_bounds(0, 40);
  const uint8_t index = d->renderer->swap_chain().frame_index();
  EXPECT_TRUE(d->renderer->draw_frame(true).ok());
  // An unchanged index means no slot was taken, so there is none to give back after the early
  // return.
  EXPECT_EQ(d->renderer->swap_chain().frame_index(), index);
  EXPECT_EQ(d->shown.count, 0u);
}

TEST(GlDrawFrame, UnchangedAsyncDrawTakesNoSlot) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  ASSERT_TRUE(d->renderer->draw_frame(false).ok());
  // Read after the first draw, which had a new scene to show. Nothing is marked as changed before
  // the second draw, so it must leave the index alone.
  const uint8_t index = d->renderer->swap_chain().frame_index();
  ASSERT_TRUE(d->renderer->draw_frame(false).ok());
  EXPECT_EQ(d->renderer->swap_chain().frame_index(), index);
  // A synchronous request always draws.
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  EXPECT_NE(d->renderer->swap_chain().frame_index(), index);
}

TEST(GlDrawFrame, EachSlotMakesItsTargetOnceAfterAResize) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  std::vector<GLuint> shown_textures;
  for (int i = 0; i < 4; ++i) {
    // Without a change, an asynchronous draw returns early and takes no slot, so each round has to
    // mark the cells as rebuilt.
    d->renderer->cells_rebuilt = true;
    ASSERT_TRUE(d->renderer->draw_frame(false).ok());
    shown_textures.push_back(d->shown.texture);
  }
  EXPECT_NE(shown_textures[0], shown_textures[1]);
  EXPECT_NE(shown_textures[1], shown_textures[2]);
  EXPECT_EQ(shown_textures[3], shown_textures[0]) << "the fourth frame reuses the first slot's target";
  // The accessor gives a const swap chain, while walking its frames needs a mutable one; the loop
  // just reads the targets' widths.
  for (const Frame& frame : const_cast<SwapChain&>(d->renderer->swap_chain()).frames()) {
    EXPECT_EQ(frame.target.width(), Scene::kWidth);
  }
  EXPECT_EQ(d->renderer->screen_width, Scene::kWidth);
  EXPECT_EQ(d->renderer->uniforms.screen_size[1], float(Scene::kHeight));
}

TEST(GlDrawFrame, OversizedLayerIsCappedAtTheTextureLimit) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // The height of 2 keeps the target and its read-back small: at a limit of 16384, that is 16384 *
  // 2 * 4 = 131072 bytes.
  d->backend->layer.set_bounds(double(d->backend->max_texture_size) + 100, 2);
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  EXPECT_EQ(d->renderer->screen_width, d->backend->max_texture_size);
  // The layer is wider than the frame, yet a synchronous draw shows it.
  EXPECT_EQ(d->shown.last.width, d->backend->max_texture_size);
}

TEST(GlDrawFrame, NoGlyphsStillDrawsBackgrounds) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Empties each list but keeps the lists themselves, because the renderer's span still covers
  // them. The cursor is a glyph in one of them, so it goes too.
  for (auto& list : d->scene.glyphs) list.clear();
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  const testing::Image& image = d->shown.last;
  ASSERT_EQ(image.width, Scene::kWidth);
  EXPECT_EQ(str(at(image, 32, 28)), "306090ff") << "under row 1's glyphs";
  EXPECT_EQ(str(at(image, 5, 10)), "1e1e28ff") << "no ink without glyphs";
  EXPECT_EQ(str(at(image, 47, 40)), "1e1e28ff") << "no cursor without its glyph";
}

// One renderer, frames of ever more glyphs and then fewer, past what its
// text's index buffer held: each frame shows every glyph it has, whole (both
// of its triangles), and nothing where it has none.
TEST(GlDrawFrame, EveryGlyphIsDrawnWholeAsTheirNumberGrowsAndShrinks) {
  // 64 x 16 gives 1024 cells, which the largest count below fills completely.
  constexpr uint32_t kColumns = 64, kRows = 16, kCellWidth = 8, kCellHeight = 16;
  auto d = make();
  ASSERT_NE(d, nullptr);
  std::unique_ptr<font::Atlas> atlas = std::move(font::Atlas::create(32, font::Atlas::Format::grayscale).value());
  const font::Atlas::Region block = atlas->reserve(kCellWidth, kCellHeight).value();
  // Full coverage over an area the size of a cell, so a glyph paints its whole cell and a missing
  // triangle shows up as background.
  atlas->set(block, std::vector<uint8_t>(kCellWidth * kCellHeight, 255).data());
  Renderer& r = *d->renderer;
  r.uniforms.cell_size = {float(kCellWidth), float(kCellHeight)};
  r.uniforms.grid_size = {uint16_t(kColumns), uint16_t(kRows)};
  r.uniforms.bg_color = {0x1E, 0x1E, 0x28, 0xFF};
  // Alpha 0 lets `bg_color` through, so a cell without a glyph reads 1e1e28ff.
  r.cells_bg.assign(size_t{kColumns} * kRows, shaders::CellBg{0, 0, 0, 0});
  r.atlases = {atlas.get(), nullptr, nullptr};
  // 512 x 256 pixels, exactly the grid. No padding is left over, so a cell's index gives its pixel
  // position directly.
  d->backend->layer.set_bounds(kColumns * kCellWidth, kRows * kCellHeight);
  std::vector<std::vector<shaders::CellText>> rows(kRows);
  // A span over `rows`: the inner lists may grow and shrink, but resizing `rows` itself would
  // leave the span dangling. A glyph's place comes from its `grid_pos`, so no separate cursor
  // lists are needed here.
  r.cells = rows;
  // The order matters because the buffers live on between frames. At six indices a glyph, going
  // from 256 to 257 glyphs raises the need from 1536 to 1542. Dropping from 600 to 3 leaves old
  // glyph data behind that must not be drawn, and 1024 then grows past everything before.
  for (const uint32_t count : {0u, 1u, 255u, 256u, 257u, 600u, 3u, 1024u}) {
    for (auto& row : rows) row.clear();
    for (uint32_t i = 0; i < count; ++i) {
      shaders::CellText glyph;
      glyph.glyph_pos = {block.x, block.y};
      glyph.glyph_size = {kCellWidth, kCellHeight};
      // The vertical bearing is measured up from the cell's bottom to the glyph's top, so a
      // bearing equal to the cell height makes the glyph start at the cell's top edge.
      glyph.bearings = {0, int16_t(kCellHeight)};
      // Fills row by row: glyph 257 goes to column 257 % 64 = 1 of row 257 / 64 = 4.
      glyph.grid_pos = {uint16_t(i % kColumns), uint16_t(i / kColumns)};
      glyph.color = {0xFF, 0xFF, 0xFF, 0xFF};
      rows[i / kColumns].push_back(glyph);
    }
    r.cells_rebuilt = true;
    ASSERT_TRUE(r.draw_frame(true).ok()) << count << " glyphs";
    const testing::Image& image = d->shown.last;
    ASSERT_EQ(image.width, kColumns * kCellWidth);
    size_t wrong = 0;
    for (uint32_t cell = 0; cell < kColumns * kRows; ++cell) {
      const uint32_t x = cell % kColumns * kCellWidth, y = cell / kColumns * kCellHeight;
      // Glyphs fill the cells in index order, so the first `count` cells must be ink and the rest
      // background.
      const std::string want = cell < count ? "ffffffff" : "1e1e28ff";
      // Near the top-left and the bottom-right corner: one in each triangle.
      for (const auto& [dx, dy] : {std::pair{1u, 1u}, std::pair{kCellWidth - 2, kCellHeight - 2}}) {
        const std::string got = str(at(image, x + dx, y + dy));
        // The short-circuit keeps `wrong` from counting matches; past three mismatches the count
        // still rises but nothing more is printed.
        if (got != want && wrong++ < 3) {
          ADD_FAILURE() << count << " glyphs: cell " << cell << " at +" << dx << ",+" << dy << " is " << got
                        << ", wanted " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << count << " glyphs";
  }
}

TEST(GlDrawFrame, AfterTeardownDrawsAreDefunct) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  // Asynchronous, so this frame may still be on the GPU when the teardown starts.
  ASSERT_TRUE(d->renderer->draw_frame(false).ok());
  d->renderer->deinit();
  EXPECT_TRUE(d->renderer->swap_chain().defunct());
  EXPECT_EQ(d->renderer->draw_frame(true).error(), Error::Defunct);
  // A second teardown must do no harm, since an owner may call it before the destructor runs.
  d->renderer->deinit();
}

TEST(GlDrawFrame, HealthyFramesReportNothing) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  int reports = 0;
  // The callback reports changes of health and the renderer starts out healthy, so good frames
  // must leave the count at zero.
  d->renderer->on_health = [&](Health) { ++reports; };
  // Five frames are more than there are slots, so some slots are reused and their earlier frames
  // collected along the way.
  for (int i = 0; i < 5; ++i) {
    d->renderer->cells_rebuilt = true;
    ASSERT_TRUE(d->renderer->draw_frame(false).ok());
  }
  d->renderer->collect_completed();
  EXPECT_EQ(reports, 0);
}

TEST(GlDrawFrame, AGrownAtlasIsUploadedWhole) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  // Grow the atlas and draw the H from its new far corner.
  ASSERT_TRUE(d->scene.grayscale->grow(128).ok());
  std::vector<uint8_t> solid(6 * 12, 255);
  font::Atlas::Region far{};
  // Reserves until a region starts beyond the old 64 x 64 area, where a texture of the former size
  // has no pixels. If the atlas fills up first, the assertion ends the loop.
  for (;;) {
    Result<font::Atlas::Region> r = d->scene.grayscale->reserve(6, 12);
    ASSERT_TRUE(r.ok());
    far = r.value();
    if (far.x >= 64 || far.y >= 64) break;
  }
  d->scene.grayscale->set(far, solid.data());
  // The copy keeps the size, bearings and colour of row 0's first glyph; its atlas position and
  // its cell are replaced.
  shaders::CellText glyph = d->scene.glyphs[1][0];
  glyph.glyph_pos = {far.x, far.y};
  glyph.grid_pos = {10, 0};
  d->scene.glyphs[1].push_back(glyph);
  // Each slot has atlas textures of its own, so three frames in a row check that every one of them
  // was brought up to the new size.
  for (int i = 0; i < 3; ++i) {
    d->renderer->cells_rebuilt = true;
    ASSERT_TRUE(d->renderer->draw_frame(true).ok());
    const testing::Image& image = d->shown.last;
    ASSERT_EQ(image.width, Scene::kWidth);
    // Column 10 covers x 84 to 91, so x = 87 is inside the new glyph.
    EXPECT_EQ(str(at(image, 4 + 80 + 3, 10)), "e0e0e0ff") << "frame " << i;
  }
}

TEST(GlDrawFrame, AFontChangeToASmallerAtlasIsDrawnFromIt) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  ASSERT_TRUE(d->scene.grayscale->grow(128).ok());
  for (int i = 0; i < 3; ++i) {  // every frame slot's texture at the larger side
    d->renderer->cells_rebuilt = true;
    ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  }
  // A new font's atlas, half the side, with a solid glyph below its top row.
  std::unique_ptr<font::Atlas> smaller = std::move(font::Atlas::create(64, font::Atlas::Format::grayscale).value());
  std::vector<uint8_t> solid(6 * 12, 255);
  Result<font::Atlas::Region> region = smaller->reserve(6, 12);
  ASSERT_TRUE(region.ok());
  // Fails early if the atlas placed the glyph at its very top, as the test depends on a position
  // below it.
  ASSERT_GT(region->y, 0u);
  smaller->set(region.value(), solid.data());
  // The renderer holds a plain pointer, so it is redirected before the move below destroys the old
  // atlas.
  d->renderer->atlases.grayscale = smaller.get();
  // What the slots recorded about the old atlas says nothing about the new one, so without this
  // they could take their textures as current and keep the old font's pixels.
  d->renderer->reset_atlas_versions();
  d->scene.grayscale = std::move(smaller);
  shaders::CellText glyph = d->scene.glyphs[1][0];
  glyph.glyph_pos = {region->x, region->y};
  glyph.grid_pos = {10, 0};
  d->scene.glyphs[1].push_back(glyph);
  for (int i = 0; i < 3; ++i) {
    d->renderer->cells_rebuilt = true;
    ASSERT_TRUE(d->renderer->draw_frame(true).ok());
    EXPECT_EQ(str(at(d->shown.last, 4 + 80 + 3, 10)), "e0e0e0ff") << "frame " << i;
  }
}

TEST(GlDrawFrame, FailedShaderRebuildKeepsTheRunningSet) {
  auto d = make();
  ASSERT_NE(d, nullptr);
  d->scene.apply(*d->renderer, *d->backend);
  d->renderer->custom_shader_sources = {
      "#version 430 core\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n"};
  d->renderer->rebuild_shaders = true;
  // The rebuild happens inside the draw, so the new pipelines can be inspected once it returns.
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  ASSERT_EQ(d->renderer->shaders().post_pipelines.size(), 1u);
  // Kept to tell a surviving pipeline from a rebuilt one: the count is 1 in both cases, so it
  // proves nothing alone.
  const GLuint running = d->renderer->shaders().post_pipelines[0].program();
  EXPECT_TRUE(d->renderer->custom_shaders_present());

  halvane::testing::LogCapture log;
  d->renderer->custom_shader_sources = {"#version 430 core\nvoid main() { syntax error }\n"};
  d->renderer->rebuild_shaders = true;
  // A shader that does not compile is logged and the draw still succeeds; the frame uses the
  // pipelines from before.
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  ASSERT_EQ(d->renderer->shaders().post_pipelines.size(), 1u);
  EXPECT_EQ(d->renderer->shaders().post_pipelines[0].program(), running);
  EXPECT_TRUE(log.contains("error initializing postprocess shaders"));

  // An empty list is a valid rebuild with no passes, so here the running shader does go away,
  // unlike after the failed compile.
  d->renderer->custom_shader_sources.clear();
  d->renderer->rebuild_shaders = true;
  ASSERT_TRUE(d->renderer->draw_frame(true).ok());
  EXPECT_FALSE(d->renderer->custom_shaders_present());
}

}  // namespace
}  // namespace halvane::renderer::gl
