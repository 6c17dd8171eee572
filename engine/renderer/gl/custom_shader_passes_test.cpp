// Custom shaders on the renderer's frames, drawn on the headless context and
// read back from the layer.
#include "renderer/gl/custom_shader_passes.h"

#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/process_state.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/testing/png_files.h"
#include "renderer/gl/testing/scene.h"

namespace halvane::renderer::gl {
namespace {

using halvane::testing::ScratchDir;
using testing::Scene;

// Inverts colour and keeps alpha, so the expected pixels can be computed exactly from a plain
// frame.
constexpr const char* kInvert =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);\n"
    "  fragColor = vec4(1.0 - c.rgb, c.a);\n"
    "}\n";
constexpr const char* kSyntaxError =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  fragColor = vec4(1.0) +;\n"
    "}\n";

// Applies the same inversion to read-back RGBA bytes: 10, 20, 30, 255 becomes 245, 235, 225, 255.
std::vector<uint8_t> inverted(std::vector<uint8_t> rgba) {
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) rgba[i] = static_cast<uint8_t>(255 - rgba[i]);
  }
  return rgba;
}

// Gives each test a fresh headless back end, a renderer with the passes installed, a drawn scene
// and two shader files on disk. No shader is loaded yet, so a test's first draw is the plain
// screen unless it loads one before.
class GlCustomShaderFrames : public ::testing::Test {
 protected:
  // glslang needs its process-wide setup before the first compile, so it is done once for the
  // suite and undone after the last test.
  static void SetUpTestSuite() { ASSERT_NE(glslang_initialize_process(), 0); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  void SetUp() override {
    Result<std::unique_ptr<Backend>> made_backend = Backend::create_headless({});
    ASSERT_TRUE(made_backend) << "no headless EGL context: error." << error_name(made_backend.error());
    backend = std::move(made_backend.value());
    Result<std::unique_ptr<Renderer>> made = Renderer::create(*backend);
    ASSERT_TRUE(made) << error_name(made.error());
    renderer = std::move(made.value());
    shown.watch(*renderer);
    passes = std::make_unique<CustomShaderPasses>(*renderer, *backend);
    // The passes do not install themselves, so the renderer is pointed at them here.
    renderer->post_process = passes.get();
    scene.apply(*renderer, *backend);
    dir.write("invert.glsl", kInvert);
    dir.write("bad.glsl", kSyntaxError);
  }
  void TearDown() override {
    // Order matters: the renderer must drop its pointer before the passes go, and the passes'
    // destructor takes the renderer's draw lock and uses the back end's context, so both have to
    // be alive then.
    renderer->post_process = nullptr;
    passes.reset();
    renderer.reset();
  }

  config::RepeatablePath paths(std::initializer_list<const char*> names) {
    config::RepeatablePath list;
    // Every entry is required, so a missing file is an error here and not a skip.
    for (const char* name : names) list.list.push_back({config::Path::Tag::required, dir.path().string() + "/" + name});
    return list;
  }

  // Draws a frame and takes what is shown, top row first.
  std::vector<uint8_t> draw() {
    EXPECT_TRUE(renderer->draw_frame(true));
    std::vector<uint8_t> rgba = shown.last.rgba;
    EXPECT_EQ(rgba.size(), size_t(Scene::kWidth) * Scene::kHeight * 4);
    return rgba;
  }

  Scene scene = testing::make_scene();
  ScratchDir dir;
  halvane::testing::LogCapture log;
  testing::ShownFrames shown;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<CustomShaderPasses> passes;
};

TEST_F(GlCustomShaderFrames, InvertShaderInvertsTheDrawnScreen) {
  // Taken before any load, as the reference for the frames below.
  const std::vector<uint8_t> plain = draw();
  ASSERT_TRUE(passes->load(paths({"invert.glsl"})));
  EXPECT_EQ(draw(), inverted(plain));
  EXPECT_TRUE(renderer->custom_shaders_present());

  // The block the shader read: the first custom-shader frame, the screen
  // size, and the scene's block cursor at column 5, row 2 (padding 4).
  EXPECT_EQ(passes->globals.iFrame, 1);
  EXPECT_EQ(passes->globals.iTimeDelta, 0.0f);
  EXPECT_EQ(passes->globals.iResolution[0], float(Scene::kWidth));
  EXPECT_EQ(passes->globals.iResolution[1], float(Scene::kHeight));
  EXPECT_EQ(passes->globals.iCurrentCursor[0], float(4 + 5 * Scene::kCellWidth));

  // Frames keep coming while custom shaders are present.
  EXPECT_EQ(draw(), inverted(plain));
  // One more custom-shader frame adds exactly one to the count; the plain frame at the start added
  // nothing.
  EXPECT_EQ(passes->globals.iFrame, 2);
}

TEST_F(GlCustomShaderFrames, SyntaxErrorLeavesThePreviousOutputAndLogsTheCompiler) {
  const std::vector<uint8_t> plain = draw();
  ASSERT_TRUE(passes->load(paths({"invert.glsl"})));
  const std::vector<uint8_t> before = draw();
  ASSERT_EQ(before, inverted(plain));

  // The compile fails before load reaches the stored sources or the rebuild flag, so the next
  // frame still uses the inverting shader.
  EXPECT_EQ(passes->load(paths({"bad.glsl"})).error(), Error::GlslangFailed);
  EXPECT_EQ(draw(), before);
  EXPECT_TRUE(log.contains("shadertoy: spirv error path=" + dir.path().string() + "/bad.glsl info=ERROR: 0:56:"));
  EXPECT_TRUE(log.contains("syntax error"));
  EXPECT_TRUE(log.contains("generic_renderer: error loading custom shaders err=error.GlslangFailed"));

  // A required file gone keeps them too; an empty list removes them.
  EXPECT_EQ(passes->load(paths({"gone.glsl"})).error(), Error::FileNotFound);
  EXPECT_EQ(draw(), before);
  // An empty list compiles to no sources. That differs from the stored one, so it is taken as a
  // change and triggers a rebuild.
  ASSERT_TRUE(passes->load({}));
  EXPECT_EQ(draw(), plain);
  EXPECT_FALSE(renderer->custom_shaders_present());
}

TEST_F(GlCustomShaderFrames, SyntaxErrorAtTheStartDrawsWithoutCustomShaders) {
  EXPECT_EQ(passes->load(paths({"bad.glsl"})).error(), Error::GlslangFailed);
  const std::vector<uint8_t> first = draw();
  EXPECT_FALSE(renderer->custom_shaders_present());
  // Nothing was ever stored, so this empty list equals the current sources and load returns early
  // without asking for a rebuild.
  ASSERT_TRUE(passes->load({}));
  EXPECT_EQ(draw(), first);  // the plain screen all along
  // Still zero because the frame values were never updated without custom shaders present.
  EXPECT_EQ(passes->globals.iFrame, 0);
}

}  // namespace
}  // namespace halvane::renderer::gl
