/*
 * Checks the path from a shader file to OpenGL source without creating a GL context. Files are
 * written to a scratch directory, passed to one stage or to the whole list compile, and judged by
 * the returned error and by the captured log lines. The log matters as much as the result, since
 * it is where a user learns which file and line failed.
 */
#include "renderer/gl/custom_shader.h"

#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "platform/testing/process_state.h"
#include "renderer/gl/testing/headless_context.h"

namespace halvane::renderer::shadertoy {
namespace {

using halvane::testing::LogCapture;
using halvane::testing::ScratchDir;

// The captured lines that begin with `prefix`.
std::vector<std::string> starting_with(const LogCapture& log, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : log.lines()) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

constexpr const char* kInvert =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);\n"
    "  fragColor = vec4(1.0 - c.rgb, c.a);\n"
    "}\n";

// Holds the scratch directory and log capture for each test, with glslang's process-wide setup
// done once around the suite.
class GlCustomShader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(glslang_initialize_process(), 0); }
  static void TearDownTestSuite() { glslang_finalize_process(); }

  // The bool beside each name marks the file as optional; the order given is kept in the list.
  config::RepeatablePath paths(std::initializer_list<std::pair<const char*, bool>> entries) {
    config::RepeatablePath list;
    for (auto [name, optional] : entries) {
      list.list.push_back({optional ? config::Path::Tag::optional : config::Path::Tag::required,
                           dir.path().string() + "/" + name});
    }
    return list;
  }

  ScratchDir dir;
  LogCapture log;
};

TEST_F(GlCustomShader, PreludePutsTheUserFileOnLine55) {
  EXPECT_EQ(std::count(kPrelude.begin(), kPrelude.end(), '\n'), 52);
  EXPECT_TRUE(kPrelude.ends_with("\n"));
  std::string wrapped = wrap_source("X");
  // The last character is the X itself and is left out of the count, which covers only what stands
  // before it.
  EXPECT_EQ(std::count(wrapped.begin(), wrapped.end() - 1, '\n'), 54);

  // The compiler's own line numbers agree: an error on the file's first line.
  Result<std::vector<std::uint32_t>> spirv = glsl_to_spirv("bad.glsl", wrap_source("this is not glsl\n"));
  EXPECT_EQ(spirv.error(), Error::GlslangFailed);
  auto lines = starting_with(log, "shadertoy: spirv error path=bad.glsl info=");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("0:55:"), std::string::npos) << lines[0];
}

TEST_F(GlCustomShader, CompilesToOpenGlSourceWithTheBlockAndImageBindings) {
  dir.write("invert.glsl", kInvert);
  Result<std::string> glsl = compile_file(dir.path().string() + "/invert.glsl");
  ASSERT_TRUE(glsl) << error_name(glsl.error());
  EXPECT_TRUE(glsl->starts_with("#version 430\n")) << *glsl;
  // Binding numbers are part of the generated text, so the code that binds the buffer and the
  // image has to use the same ones.
  EXPECT_NE(glsl->find("layout(binding = 1, std140) uniform Globals"), std::string::npos) << *glsl;
  EXPECT_NE(glsl->find("layout(binding = 0) uniform sampler2D iChannel0;"), std::string::npos) << *glsl;
  EXPECT_NE(glsl->find("layout(location = 0) out vec4 _fragColor;"), std::string::npos) << *glsl;
  // OpenGL's bottom-left origin, so the image keeps its orientation.
  EXPECT_EQ(glsl->find("origin_upper_left"), std::string::npos) << *glsl;
  EXPECT_EQ(starting_with(log, "shadertoy: loaded custom shader path=" + dir.path().string() + "/invert.glsl").size(), 1u);
}

TEST_F(GlCustomShader, SyntaxErrorLogsTheCompilerMessageAndDropsTheList) {
  dir.write("good.glsl", kInvert);
  dir.write("bad.glsl", "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n  fragColor = vec4(1.0) +;\n}\n");
  // The good file comes first, so this shows that a source already compiled is discarded when a
  // later file fails.
  Result<std::vector<std::string>> all = compile_all(paths({{"good.glsl", false}, {"bad.glsl", false}}));
  EXPECT_EQ(all.error(), Error::GlslangFailed);

  auto spirv = starting_with(log, "shadertoy: spirv error path=" + dir.path().string() + "/bad.glsl info=");
  ASSERT_EQ(spirv.size(), 1u);
  // Second line of the user file: 55 + 1.
  EXPECT_NE(spirv[0].find("ERROR: 0:56:"), std::string::npos) << spirv[0];
  EXPECT_NE(spirv[0].find("syntax error"), std::string::npos) << spirv[0];
  EXPECT_EQ(starting_with(log, "generic_renderer: error loading custom shaders err=error.GlslangFailed").size(), 1u);
}

// Runs each list through compile_all and compares the error, the number of sources and the number
// of warnings, which must be one per failed list and none otherwise, even when an optional file
// was skipped.
TEST_F(GlCustomShader, ListRules) {
  dir.write("a.glsl", kInvert);
  dir.write("b.glsl", kInvert);
  struct Case {
    const char* name;
    config::RepeatablePath list;
    Error error;
    std::size_t sources;
  } cases[] = {
      {"empty list", {}, Error::None, 0},
      {"two files in order", paths({{"a.glsl", false}, {"b.glsl", false}}), Error::None, 2},
      {"optional missing then valid", paths({{"gone.glsl", true}, {"a.glsl", false}}), Error::None, 1},
      {"required missing among valid", paths({{"a.glsl", false}, {"gone.glsl", false}, {"b.glsl", false}}),
       Error::FileNotFound, 0},
      {"optional directory is still an error", paths({{"", true}}), Error::IsDir, 0},
  };
  for (const Case& c : cases) {
    // Without this, warnings from earlier cases would be counted again.
    log.clear();
    Result<std::vector<std::string>> all = compile_all(c.list);
    EXPECT_EQ(all.error(), c.error) << c.name;
    EXPECT_EQ(all->size(), c.sources) << c.name;
    std::size_t warnings = starting_with(log, "generic_renderer: error loading custom shaders err=error.").size();
    EXPECT_EQ(warnings, c.error == Error::None ? 0u : 1u) << c.name;
  }
}

TEST_F(GlCustomShader, FileSizeLimit) {
  // Exactly 4194304 bytes must still be read; one byte more is refused. Blanks are enough because
  // this file is only read, not compiled.
  dir.write("limit.glsl", std::string(kMaxFileBytes, ' '));
  dir.write("over.glsl", std::string(kMaxFileBytes + 1, ' '));
  Result<std::string> at = read_shader_file(dir.path().string() + "/limit.glsl");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->size(), kMaxFileBytes);

  // The size error must come through the list compile unchanged, which also shows that reading
  // failed before the compiler was given the text.
  Result<std::vector<std::string>> over = compile_all(paths({{"over.glsl", false}}));
  EXPECT_EQ(over.error(), Error::StreamTooLong);
  EXPECT_EQ(starting_with(log, "generic_renderer: error loading custom shaders err=error.StreamTooLong").size(), 1u);
}

TEST_F(GlCustomShader, NamedPipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = dir.path().string() + "/pipe.glsl";
  // A plain blocking open of a pipe for reading waits for a writer, and none ever comes here, so a
  // reader that waited would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_shader_file(fifo).error(), Error::Unexpected);
}

}  // namespace
}  // namespace halvane::renderer::shadertoy
