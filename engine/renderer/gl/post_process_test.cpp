/*
 * Checks the post-processing passes by pixel values on a headless GL context. Each image test
 * writes shader sources to a scratch directory, compiles them into pipelines through build, and
 * lets frame upload a small image, run the passes and read the target back. The result is compared
 * exactly with the same effect computed on the CPU. A last test covers the size rules of resize.
 */
#include "renderer/gl/post_process.h"

#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/testing/process_state.h"
#include "renderer/gl/custom_shader.h"
#include "renderer/gl/shaders.h"
#include "renderer/gl/testing/headless_context.h"

namespace halvane::renderer::gl {
namespace {

using halvane::testing::ScratchDir;
using Pixels = std::vector<std::array<std::uint8_t, 4>>;

constexpr std::uint32_t kWidth = 4;
constexpr std::uint32_t kHeight = 3;

constexpr const char* kInvert =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);\n"
    "  fragColor = vec4(1.0 - c.rgb, c.a);\n"
    "}\n";
constexpr const char* kRedOnly =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  vec4 c = texture2D(iChannel0, fragCoord / iResolution.xy);\n"
    "  fragColor = vec4(c.r, 0.0, 0.0, c.a);\n"
    "}\n";

// Distinct opaque colours, in the texture's row order.
Pixels known_image() {
  Pixels pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // The largest values are 63, 151 and 125, at x = 3 and y = 2, so no channel wraps in its
      // byte.
      pixels.push_back({static_cast<std::uint8_t>(20 * x + 3), static_cast<std::uint8_t>(70 * y + 11),
                        static_cast<std::uint8_t>(17 * (x + y) + 40), 255});
    }
  }
  return pixels;
}

Pixels inverted(Pixels pixels) {
  for (auto& p : pixels) {
    // Alpha passes through, as in the shader: (3, 11, 40, 255) becomes (252, 244, 215, 255).
    p = {static_cast<std::uint8_t>(255 - p[0]), static_cast<std::uint8_t>(255 - p[1]),
         static_cast<std::uint8_t>(255 - p[2]), p[3]};
  }
  return pixels;
}

Pixels red_only(Pixels pixels) {
  for (auto& p : pixels) p = {p[0], 0, 0, p[3]};
  return pixels;
}

class GlPostProcess : public ::testing::Test {
 protected:
  // glslang keeps process-wide state that must exist before a shader is compiled, so it is set up
  // once for the suite; its initialiser returns 0 on failure.
  static void SetUpTestSuite() { ASSERT_NE(glslang_initialize_process(), 0); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  void SetUp() override {
    // The context comes first because everything after it makes GL objects. A failed assertion
    // here also keeps the test body from running.
    ASSERT_NE(testing::context(), nullptr);
    Result<CustomShaderState> made = CustomShaderState::init(kFormat);
    ASSERT_TRUE(made);
    state = std::move(made.value());
    ASSERT_TRUE(state.resize(kWidth, kHeight));
    Result<Target> made_target = Target::init(kFormat, kWidth, kHeight);
    ASSERT_TRUE(made_target);
    target = std::move(made_target.value());
    // The shaders divide fragCoord by this, so it must equal the target's size. The first pixel
    // centre then samples at 0.5 / 4 = 0.125, the centre of texel 0, where linear filtering blends
    // in no neighbour and exact comparison works.
    globals.iResolution = {static_cast<float>(kWidth), static_cast<float>(kHeight), 1.0f};
  }

  // The shader set with the named files as its post-processing pipelines.
  Result<Shaders> build(std::initializer_list<const char*> names) {
    config::RepeatablePath list;
    for (const char* name : names) list.list.push_back({config::Path::Tag::required, dir.path().string() + "/" + name});
    Result<std::vector<std::string>> sources = shadertoy::compile_all(list);
    if (!sources) return sources.error();
    return Shaders::init(kFormat, sources.value());
  }

  // One frame: the known image stands in for the main pass's drawing into
  // the back target, then the passes run.
  Pixels frame(const Shaders& set, const Pixels& terminal) {
    // back() is asked for on every frame, since the passes swap the pair and an id kept from an
    // earlier frame could name the other texture.
    glBindTexture(GL_TEXTURE_2D, state.back().texture().id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, terminal.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(state.run_passes(set.post_pipelines, globals, target));

    Pixels out(kWidth * kHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The upload and this read both start at row 0 of the texture, so the two images compare
    // without a vertical flip.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
  }

  static constexpr PixelFormat kFormat = PixelFormat::rgba8_unorm;
  ScratchDir dir;
  CustomShaderState state;
  Target target;
  shadertoy::Globals globals;
};

TEST_F(GlPostProcess, InvertShaderGivesTheInvertedImage) {
  dir.write("invert.glsl", kInvert);
  Result<Shaders> set = build({"invert.glsl"});
  ASSERT_TRUE(set);
  ASSERT_EQ(set->post_pipelines.size(), 1u);
  EXPECT_EQ(frame(*set, known_image()), inverted(known_image()));
}

TEST_F(GlPostProcess, PassesRunInConfigurationOrder) {
  dir.write("invert.glsl", kInvert);
  dir.write("red.glsl", kRedOnly);
  Result<Shaders> set = build({"invert.glsl", "red.glsl"});
  ASSERT_TRUE(set);
  ASSERT_EQ(set->post_pipelines.size(), 2u);
  // The order shows in the result: pixel (3, 11, 40) gives (252, 0, 0) when inverted first, but
  // would give (252, 255, 255) if red were isolated first.
  EXPECT_EQ(frame(*set, known_image()), red_only(inverted(known_image())));
  // The swapped pair keeps working on the next frame.
  EXPECT_EQ(frame(*set, known_image()), red_only(inverted(known_image())));
}

TEST_F(GlPostProcess, ResizeRefusesAZeroSizeAndKeepsThePair) {
  ASSERT_TRUE(state.resize(7, 5));
  EXPECT_EQ(state.back().width(), 7u);
  // The zero width is refused before a target is made, so the 7 x 5 pair from the first call must
  // still be there.
  EXPECT_EQ(state.resize(0, 5).error(), Error::InvalidArgument);
  EXPECT_EQ(state.back().width(), 7u);
  EXPECT_EQ(state.back().height(), 5u);
}

}  // namespace
}  // namespace halvane::renderer::gl
