#include "renderer/gl/post_process.h"

#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/test_support.h"
#include "renderer/gl/shader_set.h"
#include "renderer/gl/test_context.h"

namespace halvane::renderer::gl {
namespace {

using halvane::testing::ScratchDir;
using testing::LogCapture;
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
constexpr const char* kSyntaxError =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  fragColor = vec4(1.0) +;\n"
    "}\n";

// Distinct opaque colours, in the texture's row order.
Pixels known_image() {
  Pixels pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(20 * x + 3), static_cast<std::uint8_t>(70 * y + 11),
                        static_cast<std::uint8_t>(17 * (x + y) + 40), 255});
    }
  }
  return pixels;
}

Pixels inverted(Pixels pixels) {
  for (auto& p : pixels) {
    p = {static_cast<std::uint8_t>(255 - p[0]), static_cast<std::uint8_t>(255 - p[1]),
         static_cast<std::uint8_t>(255 - p[2]), p[3]};
  }
  return pixels;
}

Pixels red_only(Pixels pixels) {
  for (auto& p : pixels) p = {p[0], 0, 0, p[3]};
  return pixels;
}

int count_starting_with(const LogCapture& log, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : log.lines) n += line.starts_with(prefix);
  return n;
}

class PostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(glslang_initialize_process(), 0); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  void SetUp() override {
    ASSERT_NE(testing::context(), nullptr);
    Result<CustomShaderState> made = CustomShaderState::init(kFormat);
    ASSERT_TRUE(made);
    state = std::move(made.value());
    ASSERT_TRUE(state.resize(kWidth, kHeight));
    Result<Target> made_target = Target::init(kFormat, kWidth, kHeight);
    ASSERT_TRUE(made_target);
    target = std::move(made_target.value());
    globals.iResolution = {static_cast<float>(kWidth), static_cast<float>(kHeight), 1.0f};
  }

  config::RepeatablePath paths(std::initializer_list<const char*> names) {
    config::RepeatablePath list;
    for (const char* name : names) list.list.push_back({config::Path::Tag::required, dir.path() + "/" + name});
    return list;
  }

  // One frame: the known image stands in for the main pass's drawing, then
  // the passes run when the set has any; without them the main pass would
  // have drawn the target itself, so the image is copied there instead.
  Pixels frame(const Shaders& set, const Pixels& terminal) {
    const Target& drawn = set.post_pipelines.empty() ? target : state.back();
    glBindTexture(GL_TEXTURE_2D, drawn.texture().id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, terminal.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!set.post_pipelines.empty()) {
      EXPECT_TRUE(state.run_passes(set.post_pipelines, globals, target));
    }

    Pixels out(kWidth * kHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
  }

  static constexpr PixelFormat kFormat = PixelFormat::rgba8_unorm;
  ScratchDir dir;
  LogCapture log;
  CustomShaderState state;
  Target target;
  shadertoy::Globals globals;
};

TEST_F(PostProcess, InvertShaderGivesTheInvertedImage) {
  dir.write("invert.glsl", kInvert);
  Result<Shaders> set = init_shaders(kFormat, paths({"invert.glsl"}));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->post_pipelines.size(), 1u);
  EXPECT_EQ(frame(*set, known_image()), inverted(known_image()));
}

TEST_F(PostProcess, PassesRunInConfigurationOrder) {
  dir.write("invert.glsl", kInvert);
  dir.write("red.glsl", kRedOnly);
  Result<Shaders> set = init_shaders(kFormat, paths({"invert.glsl", "red.glsl"}));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->post_pipelines.size(), 2u);
  EXPECT_EQ(frame(*set, known_image()), red_only(inverted(known_image())));
  // The swapped pair keeps working on the next frame.
  EXPECT_EQ(frame(*set, known_image()), red_only(inverted(known_image())));
}

TEST_F(PostProcess, SyntaxErrorAtFirstBuildRunsWithoutCustomShaders) {
  dir.write("bad.glsl", kSyntaxError);
  Result<Shaders> set = init_shaders(kFormat, paths({"bad.glsl"}));
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->post_pipelines.empty());
  EXPECT_EQ(frame(*set, known_image()), known_image());
  EXPECT_EQ(count_starting_with(log, "shadertoy: spirv error path=" + dir.path() + "/bad.glsl info="), 1);
  EXPECT_TRUE(log.contains("syntax error"));
  EXPECT_EQ(count_starting_with(log, "generic_renderer: error loading custom shaders err=error.GlslangFailed"), 1);
}

TEST_F(PostProcess, FailedRebuildKeepsTheRunningSet) {
  dir.write("invert.glsl", kInvert);
  dir.write("red.glsl", kRedOnly);
  dir.write("bad.glsl", kSyntaxError);
  Result<Shaders> made = init_shaders(kFormat, paths({"invert.glsl"}));
  ASSERT_TRUE(made);
  Shaders& set = made.value();
  const Pixels before = frame(set, known_image());
  ASSERT_EQ(before, inverted(known_image()));

  // A good file with a broken one: nothing of the new list replaces the old.
  EXPECT_EQ(rebuild_shaders(set, kFormat, paths({"red.glsl", "bad.glsl"})).error(), Error::GlslangFailed);
  EXPECT_EQ(frame(set, known_image()), before);
  EXPECT_TRUE(log.contains("ERROR: 0:56:"));

  // A required file gone is a failed rebuild too.
  EXPECT_EQ(rebuild_shaders(set, kFormat, paths({"gone.glsl"})).error(), Error::FileNotFound);
  EXPECT_EQ(frame(set, known_image()), before);

  // A complete set replaces it.
  ASSERT_TRUE(rebuild_shaders(set, kFormat, paths({"red.glsl"})));
  EXPECT_EQ(frame(set, known_image()), red_only(known_image()));

  // An empty list is a complete set of none.
  ASSERT_TRUE(rebuild_shaders(set, kFormat, {}));
  EXPECT_TRUE(set.post_pipelines.empty());
  EXPECT_FALSE(set.released);
}

TEST_F(PostProcess, ResizeRefusesAZeroSizeAndKeepsThePair) {
  ASSERT_TRUE(state.resize(7, 5));
  EXPECT_EQ(state.back().width(), 7u);
  EXPECT_EQ(state.resize(0, 5).error(), Error::InvalidArgument);
  EXPECT_EQ(state.back().width(), 7u);
  EXPECT_EQ(state.back().height(), 5u);
}

}  // namespace
}  // namespace halvane::renderer::gl
