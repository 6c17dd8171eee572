// The renderer with image and post-processing modules plugged in, as the
// image and custom-shader code use it.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/gl/renderer.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/testing/scene.h"

namespace halvane::renderer::gl {
namespace {

using testing::Scene;

using testing::Setup;

// Puts the scene's cells into the renderer and backend before a test touches them, so the expected
// pixels below come from known content. A null result is passed on untouched, which is why each
// test asserts on the pointer first.
std::unique_ptr<Setup> setup() {
  auto s = testing::setup();
  if (s) s->scene.apply(*s->renderer, *s->backend);
  return s;
}

// A pixel of the last frame shown; "none" before the first.
std::string pixel(const Setup& s, uint32_t x, uint32_t y) {
  const testing::Image& shown = s.shown.last;
  if (s.shown.count == 0) return "none";
  // Rows are tightly packed, four bytes a pixel, so x and y must lie inside the image. Widening y
  // first keeps the product out of 32-bit arithmetic.
  const uint8_t* p = &shown.rgba[(size_t(y) * shown.width + x) * 4];
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
  return buffer;
}

// Repeats one straight-alpha colour over the whole image. Callers make the GL context current
// around it, and a failed init is not handled here beyond value().
Texture solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < width * height; ++i) bytes.insert(bytes.end(), rgba.begin(), rgba.end());
  return std::move(Texture::init(PixelFormat::rgba8_unorm_srgb, width, height, bytes.data()).value());
}

// Plays the image module: it records what the renderer asks of it and draws one placement through
// the pipeline and uniforms it is handed, so the real image shaders run.
class FakeImages : public ImageDraws {
 public:
  // With none, the ordinary background colour stays, which the placement test relies on for its
  // last pixel.
  Background state = Background::none;
  Texture background_image;
  Texture placement;
  std::vector<int> groups;
  int uploads = 0;
  GLuint sampler = 0;

  Status upload() override {
    ++uploads;
    return {};
  }
  Background background() const override { return state; }
  const Texture* background_texture() const override { return &background_image; }
  bool placements() const override { return true; }
  void draw(RenderPass& pass, const Pipeline& image_pipeline, const Buffer& uniforms, int group) override {
    // Recorded before the early return, so groups that draw nothing still show up in the order
    // check.
    groups.push_back(group);
    if (group != 1) return;
    // A 2 x 2 image over cells 9 and 10 of row 0, two cells wide and one high.
    shaders::Image record;
    // Cells are 8 x 16 pixels here, so the image starts 72 pixels from the grid's corner and ends
    // at 88; with 4 pixels of padding that is x 76 to 92 in the frame.
    record.grid_pos = {9, 0};
    record.source_rect = {0, 0, 2, 2};
    record.dest_size = {16, 16};
    Buffer instance = std::move(Buffer::create(sizeof record).value());
    // On failure this returns from draw only. The test goes on, though it is marked as failed.
    ASSERT_TRUE(instance.sync(&record, sizeof record).ok());
    pass.step({.pipeline = &image_pipeline,
               .uniforms = &uniforms,
               .buffers = {&instance},
               .textures = {&placement},
               .samplers = {sampler},
               .draw = {Primitive::triangle_strip, 4, 1}});
  }
};

TEST(GlSeams, ImagePlacementsDrawInTheirGroupsBetweenTheCellPasses) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  FakeImages images;
  ASSERT_TRUE(s->backend->context->make_current().ok());
  images.placement = solid(2, 2, {0xFF, 0x00, 0x00, 0xFF});
  images.sampler = s->renderer->image_sampler();
  s->backend->context->release_current();
  s->renderer->images = &images;
  // The placement's cell gets a glyph, which must land over the image.
  shaders::CellText glyph = s->scene.glyphs[1][0];
  glyph.grid_pos = {10, 0};
  // The copy keeps its atlas rectangle and colour; only the cell differs from the scene's own
  // glyph.
  s->scene.glyphs[1].push_back(glyph);
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  EXPECT_EQ(images.uploads, 1);
  // One call for each group, in order: group 1 comes before the text, so the glyph can cover the
  // image.
  EXPECT_EQ(images.groups, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pixel(*s, 80, 12), "ff0000ff") << "the image in cell (9, 0)";
  // Cell 10 starts at 4 + 10 * 8 = 84, so x 85 is its second column. The image reaches to 92 and
  // would show red here if it were drawn after the text.
  EXPECT_EQ(pixel(*s, 4 + 80 + 1, 10), "e0e0e0ff") << "text over the image in cell (10, 0)";
  EXPECT_EQ(pixel(*s, 4 + 96 + 2, 12), "1e1e28ff") << "past the image";
}

TEST(GlSeams, BackgroundImageReplacesTheBackgroundColourOnceReady) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  FakeImages images;
  ASSERT_TRUE(s->backend->context->make_current().ok());
  images.background_image = solid(1, 1, {0x00, 0x00, 0xFF, 0xFF});
  s->backend->context->release_current();
  s->renderer->images = &images;
  shaders::BgImage record;
  // The fit sits in bits 4 and 5, so this gives fit 2 with position 0 and no repeat. Stretching
  // makes the single texel cover the frame, padding included.
  record.info = 2 << 4;  // stretch
  s->renderer->bg_image = record;
  s->renderer->bg_image_version = 1;

  images.state = ImageDraws::Background::not_ready;
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  // Pixel (1, 1) lies in the padding, where no cell background can hide the result of the
  // background step.
  EXPECT_EQ(pixel(*s, 1, 1), "00000000") << "no background step while not ready";
  EXPECT_EQ(pixel(*s, 80, 28), "306090ff") << "cell backgrounds still draw";

  images.state = ImageDraws::Background::ready;
  // Several frames in a row must show the image, so one that appeared once and was then lost would
  // fail.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s->renderer->draw_frame(true).ok());
    EXPECT_EQ(pixel(*s, 1, 1), "0000ffff") << "frame " << i;
  }
}

// Draws the main pass's texture through the first post-processing pipeline.
class FakePost : public PostProcess {
 public:
  // The main pass draws into this and run samples it. One target serves every slot, as the slot
  // index is ignored.
  Target back;
  int drops = 0, updates = 0;
  bool break_gl = false;

  Result<const Target*> prepare(size_t, uint32_t width, uint32_t height) override {
    // Remade only when the size changes. If that fails the old target stays in place and the error
    // goes to the caller.
    if (back.width() != width || back.height() != height) {
      Result<Target> made = Target::init(PixelFormat::bgra8_unorm, width, height);
      if (!made) return made.error();
      back = std::move(made.value());
    }
    return &back;
  }
  void drop(size_t) override { ++drops; }
  Status update_uniforms() override {
    ++updates;
    return {};
  }
  Status run(size_t, const Shaders& shaders, const Target& target) override {
    // The bind raises a GL error but run still returns success, so the failure can be noticed only
    // by asking GL for its errors.
    if (break_gl) glBindTexture(GL_TEXTURE_2D, 0xFFFFFF);  // never generated: an error in core profiles
    RenderPass pass = RenderPass::begin({&target, true, {0, 0, 0, 0}});
    // The texture goes to binding 0, which kInvert reads as iChannel0. The first post pipeline
    // exists only once a custom source has been built.
    pass.step({.pipeline = &shaders.post_pipelines[0], .textures = {&back.texture()}, .draw = {Primitive::triangle, 3, 1}});
    pass.end();
    return {};
  }
};

// Fetches the texel at the fragment's own position, which works because both targets have the same
// size. Alpha is kept, so an opaque frame stays opaque.
constexpr const char* kInvert = R"glsl(#version 430 core
layout(binding = 0) uniform sampler2D iChannel0;
layout(location = 0) out vec4 color;
void main() {
  vec4 s = texelFetch(iChannel0, ivec2(gl_FragCoord.xy), 0);
  color = vec4(1.0 - s.rgb, s.a);
}
)glsl";

TEST(GlSeams, PostProcessingDrawsTheMainPassThroughTheCustomPipelines) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  FakePost post;
  s->renderer->post_process = &post;
  s->renderer->custom_shader_sources = {kInvert};
  s->renderer->rebuild_shaders = true;
  ASSERT_TRUE(s->renderer->draw_frame(false).ok());
  ASSERT_TRUE(s->renderer->custom_shaders_present());
  // Each channel is 255 minus the original: 0x30, 0x60, 0x90 become 0xcf, 0x9f, 0x6f.
  EXPECT_EQ(pixel(*s, 80, 28), "cf9f6fff") << "the blue background cell inverted";
  EXPECT_EQ(post.updates, 1);
  // With custom shaders every frame draws, even with nothing changed.
  ASSERT_TRUE(s->renderer->draw_frame(false).ok());
  EXPECT_EQ(post.updates, 2);

  // Gone again: each slot drops its state on its next frame.
  s->renderer->custom_shader_sources.clear();
  s->renderer->rebuild_shaders = true;
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  // Only one frame has been drawn since the sources were cleared, hence a single drop.
  EXPECT_EQ(post.drops, 1);
  EXPECT_EQ(pixel(*s, 80, 28), "306090ff");
}

TEST(GlSeams, AFailedFrameIsNotShownAndReportsUnhealthyOnce) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  FakePost post;
  s->renderer->post_process = &post;
  s->renderer->custom_shader_sources = {kInvert};
  s->renderer->rebuild_shaders = true;
  std::vector<Health> reports;
  s->renderer->on_health = [&](Health h) { reports.push_back(h); };
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  // Taken after a good frame, so the later comparisons count only what the failing and recovering
  // frames add.
  const uint64_t shown = s->shown.count;

  post.break_gl = true;
  // draw_frame still returns ok for a failed frame; the failure shows through on_health and the
  // unchanged count.
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  EXPECT_EQ(s->shown.count, shown) << "failed frames are not shown";
  EXPECT_EQ(reports, std::vector<Health>{Health::unhealthy});

  post.break_gl = false;
  ASSERT_TRUE(s->renderer->draw_frame(true).ok());
  // Only changes are reported: the first good frame and the second bad one add no entry.
  EXPECT_EQ(reports, (std::vector<Health>{Health::unhealthy, Health::healthy}));
  EXPECT_NE(s->shown.count, shown);
}

}  // namespace
}  // namespace halvane::renderer::gl
