#include "renderer/gl/post_process.h"

#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/test_support.h"
#include "renderer/gl/custom_shader_set.h"
#include "renderer/gl/egl_test_context.h"
#include "renderer/gl/log_capture_test_support.h"

namespace halvane::renderer::gl {
namespace {

using testing::LogCapture;
using testing::ScratchDir;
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

// Distinct opaque colours, row 0 first as glTexSubImage2D takes them.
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

Pixels inverted(const Pixels& in) {
  Pixels out = in;
  for (auto& p : out) p = {static_cast<std::uint8_t>(255 - p[0]), static_cast<std::uint8_t>(255 - p[1]),
                           static_cast<std::uint8_t>(255 - p[2]), p[3]};
  return out;
}

class PostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(glslang_initialize_process(), 0); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  void SetUp() override {
    ASSERT_TRUE(testing::EglTestContext::shared().ok()) << "no headless OpenGL 4.3 context (EGL surfaceless)";
    ASSERT_TRUE(state.init(GL_RGBA8));
    ASSERT_TRUE(state.resize(kWidth, kHeight));
    glGenTextures(1, &target_texture);
    glBindTexture(GL_TEXTURE_2D, target_texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    globals.iResolution = {static_cast<float>(kWidth), static_cast<float>(kHeight), 1.0f};
  }
  void TearDown() override {
    glDeleteFramebuffers(1, &target);
    glDeleteTextures(1, &target_texture);
  }

  config::RepeatablePath paths(std::initializer_list<const char*> names) {
    config::RepeatablePath list;
    for (const char* name : names) list.list.push_back({config::Path::Tag::required, dir.path() + "/" + name});
    return list;
  }

  // Stands in for the main pass: the known image in the back texture.
  void draw_terminal(const Pixels& pixels) {
    glBindTexture(GL_TEXTURE_2D, state.back_texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // One frame through the set: without post-processing the main pass would
  // have drawn the target itself, so the image is copied there instead.
  Pixels frame(const CustomShaderSet& set, const Pixels& terminal) {
    draw_terminal(terminal);
    if (set.present()) {
      EXPECT_TRUE(state.run_passes(set.pipelines(), globals, target));
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, state.back_framebuffer());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
      glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    Pixels out(kWidth * kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
  }

  ScratchDir dir;
  LogCapture log;
  CustomShaderState state;
  shadertoy::Globals globals;
  GLuint target = 0;
  GLuint target_texture = 0;
};

TEST_F(PostProcess, InvertShaderGivesTheInvertedImage) {
  dir.write("invert.glsl", kInvert);
  CustomShaderSet set;
  ASSERT_TRUE(set.rebuild(paths({"invert.glsl"})));
  ASSERT_TRUE(set.present());
  EXPECT_EQ(frame(set, known_image()), inverted(known_image()));
}

TEST_F(PostProcess, PassesRunInConfigurationOrder) {
  dir.write("invert.glsl", kInvert);
  dir.write("red.glsl", kRedOnly);
  Pixels expected = inverted(known_image());
  for (auto& p : expected) p = {p[0], 0, 0, 255};

  CustomShaderSet set;
  ASSERT_TRUE(set.rebuild(paths({"invert.glsl", "red.glsl"})));
  EXPECT_EQ(set.pipelines().programs().size(), 2u);
  EXPECT_EQ(frame(set, known_image()), expected);
  // The ping-pong pair keeps working on the next frame.
  EXPECT_EQ(frame(set, known_image()), expected);
}

TEST_F(PostProcess, SyntaxErrorAtFirstBuildRunsWithoutCustomShaders) {
  dir.write("bad.glsl", kSyntaxError);
  CustomShaderSet set;
  EXPECT_EQ(set.rebuild(paths({"bad.glsl"})).error(), Error::GlslangFailed);
  EXPECT_FALSE(set.present());
  EXPECT_EQ(frame(set, known_image()), known_image());
  auto message = log.starting_with("shadertoy: spirv error path=" + dir.path() + "/bad.glsl info=");
  ASSERT_EQ(message.size(), 1u);
  EXPECT_NE(message[0].find("syntax error"), std::string::npos) << message[0];
}

TEST_F(PostProcess, FailedRebuildKeepsTheRunningSet) {
  dir.write("invert.glsl", kInvert);
  dir.write("red.glsl", kRedOnly);
  dir.write("bad.glsl", kSyntaxError);
  CustomShaderSet set;
  ASSERT_TRUE(set.rebuild(paths({"invert.glsl"})));
  const Pixels before = frame(set, known_image());
  ASSERT_EQ(before, inverted(known_image()));

  // A good file with a broken one: nothing of the new list replaces the old.
  EXPECT_EQ(set.rebuild(paths({"red.glsl", "bad.glsl"})).error(), Error::GlslangFailed);
  EXPECT_EQ(frame(set, known_image()), before);
  auto message = log.starting_with("shadertoy: spirv error path=" + dir.path() + "/bad.glsl info=");
  ASSERT_EQ(message.size(), 1u);
  EXPECT_NE(message[0].find("ERROR: 0:56:"), std::string::npos) << message[0];

  // A required file gone is a failed rebuild too.
  EXPECT_EQ(set.rebuild(paths({"gone.glsl"})).error(), Error::FileNotFound);
  EXPECT_EQ(frame(set, known_image()), before);

  // A complete set replaces it.
  ASSERT_TRUE(set.rebuild(paths({"red.glsl"})));
  Pixels red = known_image();
  for (auto& p : red) p = {p[0], 0, 0, 255};
  EXPECT_EQ(frame(set, known_image()), red);

  // An empty list is a complete set of none.
  ASSERT_TRUE(set.rebuild({}));
  EXPECT_FALSE(set.present());
}

TEST_F(PostProcess, SourceTheDriverRejectsLeavesNoPipelines) {
  // SPIRV-Cross output is normally accepted; a broken source must still be
  // refused cleanly, with the driver's message.
  Result<PostPipelines> built = PostPipelines::build({"#version 430\nvoid main() { nonsense }\n"});
  EXPECT_EQ(built.error(), Error::OpenGLFailed);
  EXPECT_EQ(log.starting_with("opengl: opengl error=").size(), 1u);
  EXPECT_EQ(log.starting_with("opengl: error initializing postprocess shaders err=error.OpenGLFailed").size(), 1u);
}

TEST_F(PostProcess, ResizeFollowsTheTarget) {
  ASSERT_TRUE(state.resize(7, 5));
  EXPECT_EQ(state.width(), 7u);
  EXPECT_EQ(state.height(), 5u);
  EXPECT_EQ(state.resize(0, 5).error(), Error::InvalidArgument);  // refused, the old pair stays
  EXPECT_EQ(state.width(), 7u);
  EXPECT_NE(state.back_framebuffer(), 0u);
}

}  // namespace
}  // namespace halvane::renderer::gl
