// Textures, buffers, pipelines and one draw read back, on the headless context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "renderer/gl/buffer.h"
#include "renderer/gl/render_pass.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/shader_library.h"
#include "renderer/gl/shaders.h"
#include "renderer/gl/target.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/text_corners.h"
#include "renderer/gl/texture.h"
#include "renderer/gpu_records.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::gl {
namespace {

// A fatal failure in SetUp() keeps the test body from running, so the bodies can call GL without
// checking for a context.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(testing::context(), nullptr); }
};

// Reads a texture back through a framebuffer, rows top first as uploaded.
std::vector<uint8_t> read_texture(const Texture& texture, GLenum format, size_t channels) {
  // channels must match format, 1 for GL_RED and 4 for GL_RGBA, or the buffer has the wrong size
  // for what GL writes.
  std::vector<uint8_t> bytes(size_t(texture.width()) * texture.height() * channels);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
  // Attaches level 0 of a 2D texture, so this helper can't read texel buffers.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id(), 0);
  // The default alignment of 4 would pad each 3-byte row to 4 bytes and shift the second row in
  // the result.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(texture.width()), GLsizei(texture.height()), format, GL_UNSIGNED_BYTE, bytes.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  return bytes;
}

TEST_F(GlTest, TextureUploadUsesRowsOfWidthTimesBytesPerPixel) {
  // 3 bytes a row: a 4-byte row alignment would skew the second row.
  const uint8_t r8[] = {1, 2, 3, 4, 5, 6};
  Result<Texture> gray = Texture::init(PixelFormat::r8_unorm, 3, 2, r8);
  ASSERT_TRUE(gray.ok());
  EXPECT_EQ(gray->bytes_per_pixel(), 1u);
  EXPECT_EQ(read_texture(gray.value(), GL_RED, 1), std::vector<uint8_t>(r8, r8 + 6));

  // BGRA bytes come back as RGBA.
  const uint8_t bgra[] = {10, 20, 30, 40, 50, 60, 70, 80};
  Result<Texture> color = Texture::init(PixelFormat::bgra8_unorm, 2, 1, bgra);
  ASSERT_TRUE(color.ok());
  EXPECT_EQ(color->bytes_per_pixel(), 4u);
  EXPECT_EQ(read_texture(color.value(), GL_RGBA, 4), (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST_F(GlTest, TexelBufferKeepsRowsInOrderAndReplacesOnlyTheRowsGiven) {
  const uint8_t r8[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Result<Texture> gray = Texture::init_texel_buffer(3, 3, r8);
  ASSERT_TRUE(gray.ok());
  EXPECT_EQ(gray->target(), GLenum(GL_TEXTURE_BUFFER));
  // Ranges name the first row and the one past the last: 1 to 2 is the middle row alone, bytes 3
  // to 5 of the nine.
  const uint8_t middle[] = {40, 50, 60};
  gray->replace_rows(1, 2, middle);
  // Past the last row, and an empty range: nothing is written.
  gray->replace_rows(2, 7, r8 + 6);
  gray->replace_rows(3, 3, r8);

  // The buffer the texture reads, as a shader's texelFetch(y * width + x) sees it.
  GLint buffer = 0;
  glBindTexture(GL_TEXTURE_BUFFER, gray->id());
  // Asks GL which buffer stands behind the texture, so the check reads the very store that shaders
  // would.
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
  std::vector<uint8_t> bytes(9);
  // The copy target is used only for copies and reads, so no binding that drawing depends on is
  // disturbed.
  glBindBuffer(GL_COPY_READ_BUFFER, GLuint(buffer));
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 40, 50, 60, 7, 8, 9}));
}

TEST_F(GlTest, TexelBufferPastTheDeviceLimitFailsBeforeAllocating) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max);
  // Set up before the call that fails, so that its message is caught.
  halvane::testing::LogCapture log;
  // A square one texel wider than the limit's root: more texels than the
  // device reads, which the driver itself would accept without a word.
  const auto side = uint32_t(std::sqrt(double(max))) + 1;
  // With a limit of 65536 the side is 256 + 1 = 257, and 257 * 257 = 66049 texels is just too
  // many.
  Result<Texture> texture = Texture::init_texel_buffer(side, side);
  EXPECT_EQ(texture.error(), Error::GlFailed);
  EXPECT_TRUE(log.contains("gl error=texel buffer"));
}

TEST_F(GlTest, TextureTooLargeForTheDeviceFails) {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  halvane::testing::LogCapture log;
  // Only the width breaks the limit; a height of 1 keeps the request small, so its size in memory
  // is not the reason for failing.
  Result<Texture> texture = Texture::init(PixelFormat::rgba8_unorm, uint32_t(max) + 1, 1);
  EXPECT_EQ(texture.error(), Error::GlFailed);
  EXPECT_TRUE(log.contains("gl error=texture"));
}

TEST_F(GlTest, BufferGrowsToTwiceWhatIsNeededAndNeverShrinks) {
  Result<Buffer> buffer = Buffer::create(sizeof(shaders::CellText));
  ASSERT_TRUE(buffer.ok());
  std::vector<shaders::CellText> glyphs(12000);
  // A mark in the first record, looked for at the start of the buffer at the end.
  glyphs.front().glyph_pos = {7, 9};
  ASSERT_TRUE(buffer->sync(glyphs.data(), glyphs.size() * sizeof(shaders::CellText)).ok());
  // 12000 records of 32 bytes are 384000 bytes, and twice that is 768000.
  EXPECT_EQ(buffer->length(), 768000u);
  const GLuint grown = buffer->id();
  ASSERT_TRUE(buffer->sync(glyphs.data(), sizeof(shaders::CellText)).ok());
  EXPECT_EQ(buffer->length(), 768000u);
  // The same name as before shows that the smaller sync reused the buffer rather than making a new
  // one.
  EXPECT_EQ(buffer->id(), grown);
  // No data at all is a valid sync, as a frame may have nothing to draw.
  ASSERT_TRUE(buffer->sync(nullptr, 0).ok());

  // The bytes landed at the start.
  std::array<uint32_t, 2> first{};
  glBindBuffer(GL_COPY_READ_BUFFER, buffer->id());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof(first), first.data());
  EXPECT_EQ(first, glyphs.front().glyph_pos);
}

TEST_F(GlTest, ShaderSetBuildsForBothTargetFormatsAndReleasesOnce) {
  // native and the linear modes lead to different target formats, and a pipeline is built for one
  // format, so the whole set is built again each time.
  for (Blending blending : {Blending::native, Blending::linear, Blending::linear_corrected}) {
    Result<Shaders> set = Shaders::init(target_format(blending));
    ASSERT_TRUE(set.ok());
    EXPECT_FALSE(set->released);
    EXPECT_NE(set->cell_text_plain_grayscale_pipeline.program(), 0u);
    // Linked programs keep no shaders, whose compiled forms would stay with them.
    GLint attached = -1;
    // Starting from -1, a query that wrote nothing could not pass for the expected 0.
    glGetProgramiv(set->cell_text_plain_grayscale_pipeline.program(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
    // The blended background, text, text with colour glyphs, image and
    // background-image pipelines come with their first use, once.
    for (Pipeline* later : {&set->cell_bg_pipeline, &set->cell_text_pipeline, &set->cell_text_grayscale_pipeline,
                            &set->cell_text_plain_pipeline, &set->image_pipeline, &set->bg_image_pipeline}) {
      // Program 0 means not built yet; ready() has to come before the first draw with any of
      // these.
      EXPECT_EQ(later->program(), 0u);
      ASSERT_TRUE(set->ready(*later).ok());
      const GLuint program = later->program();
      EXPECT_NE(program, 0u);
      ASSERT_TRUE(set->ready(*later).ok());
      // The second ready() must find the finished program and leave it alone; a rebuild on every
      // call would compile shaders each frame.
      EXPECT_EQ(later->program(), program);
    }
    EXPECT_EQ(set->cell_text_pipeline.stride(), sizeof(TextCorner));
    // Strides are bytes from one record to the next. Written out as numbers, they make a change to
    // a record's layout show up here.
    EXPECT_EQ(set->image_pipeline.stride(), 40u);
    EXPECT_EQ(set->bg_image_pipeline.stride(), 8u);
    EXPECT_EQ(set->cell_bg_pipeline.stride(), 12u);
    EXPECT_TRUE(set->cell_bg_pipeline.attachment().blending);
    EXPECT_EQ(set->cell_bg_pipeline.attachment().format, target_format(blending));
    set->deinit();
    EXPECT_TRUE(set->released);
    EXPECT_EQ(set->cell_text_pipeline.program(), 0u);
    // After deinit() a pipeline is refused rather than built again, which would leave a program
    // that nobody releases.
    EXPECT_FALSE(set->ready(set->image_pipeline).ok());
    // A second deinit() must do no harm, and released stays set.
    set->deinit();
    EXPECT_TRUE(set->released);
  }
  EXPECT_EQ(target_format(Blending::native), PixelFormat::bgra8_unorm);
  // Writes to the sRGB format are encoded by the GPU, so blending works on linear values; the
  // plain format blends the stored bytes as they are.
  EXPECT_EQ(target_format(Blending::linear_corrected), PixelFormat::bgra8_unorm_srgb);
}

TEST_F(GlTest, CompilerMessagesAreLoggedAndFail) {
  ShaderLibrary broken;
  // Only the fragment source is broken; the vertex function comes from the built-in library, so
  // the error must name main0.
  broken.add("main0", ShaderLibrary::Stage::fragment, "#version 430 core\nvoid main() { this is not glsl }\n");
  halvane::testing::LogCapture log;
  Result<Pipeline> pipeline =
      Pipeline::init("full_screen_vertex", "main0", builtin_library(), broken, {PixelFormat::bgra8_unorm, false});
  EXPECT_EQ(pipeline.error(), Error::GlFailed);
  // One line and no more: init() returns at the first stage that fails and never tries to link.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("gl: gl error=main0: "), std::string::npos) << log.lines()[0];

  // The empty attachment doesn't matter, since the missing vertex function ends init() before it
  // is used.
  Result<Pipeline> missing =
      Pipeline::init("no_such_vertex", "cell_bg_fragment", builtin_library(), builtin_library(), {});
  EXPECT_EQ(missing.error(), Error::GlFailed);
  EXPECT_TRUE(log.contains("no vertex function named no_such_vertex"));
  EXPECT_TRUE(Pipeline::check_error(nullptr).ok());
}

TEST_F(GlTest, FailedCustomShadersLeaveTheSetWithoutPostProcessing) {
  halvane::testing::LogCapture log;
  // A broken custom shader must not cost the user the whole renderer: the set still builds, only
  // without its post-processing.
  Result<Shaders> set = Shaders::init(PixelFormat::bgra8_unorm, {"#version 430 core\nvoid main() { oops }\n"});
  ASSERT_TRUE(set.ok());
  EXPECT_TRUE(set->post_pipelines.empty());
  // An empty list alone would look the same as no custom shaders asked for; the flag tells the two
  // apart.
  EXPECT_TRUE(set->post_failed);
  EXPECT_TRUE(log.contains("error initializing postprocess shaders err=error.GlFailed"));
}

TEST_F(GlTest, BackgroundColourDrawsOverTheWholeTarget) {
  Result<Shaders> set = Shaders::init(PixelFormat::bgra8_unorm);
  ASSERT_TRUE(set.ok());
  // This pipeline is built on first use, so it has no program until ready() has run.
  ASSERT_TRUE(set->ready(set->cell_bg_pipeline).ok());
  Result<Target> target = Target::init(PixelFormat::bgra8_unorm, 5, 3);
  ASSERT_TRUE(target.ok());
  shaders::Uniforms uniforms;
  uniforms.screen_size = {5, 3};
  uniforms.bg_color = {0x20, 0x40, 0x80, 0xFF};
  Result<Buffer> buffer = Buffer::create(sizeof uniforms);
  ASSERT_TRUE(buffer.ok());
  ASSERT_TRUE(buffer->sync(&uniforms, sizeof uniforms).ok());

  // The colour arrives through the clear at the start of the pass. The step that follows has an
  // instance count of 0 and must leave every pixel as it was.
  RenderPass pass = RenderPass::begin({&target.value(), true, target_color(uniforms.bg_color, uniforms)});
  // No instances: nothing at all.
  pass.step({.pipeline = &set->cell_bg_pipeline, .uniforms = &buffer.value(), .draw = {Primitive::triangle_strip, 4, 0}});
  pass.end();
  const std::vector<uint8_t> pixels = target->read_rgba();
  // 5 x 3 pixels of four bytes are 60 bytes; the loop then checks all 15 pixels, edges included.
  ASSERT_EQ(pixels.size(), 5u * 3 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
              (std::vector<uint8_t>{0x20, 0x40, 0x80, 0xFF}))
        << "pixel " << i / 4;
  }
}

}  // namespace
}  // namespace halvane::renderer::gl
