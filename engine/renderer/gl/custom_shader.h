// User post-processing shaders: shadertoy-style GLSL files wrapped in a fixed
// prelude, compiled with glslang to SPIR-V and translated by SPIRV-Cross into
// the GLSL 430 our OpenGL back end builds its programs from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_values.h"
#include "platform/error.h"

namespace halvane::renderer::shadertoy {

// The fixed text in front of every user file: the `Globals` uniform block,
// the cursor style codes, the input image and the main() calling mainImage.
extern const std::string_view kPrelude;

// A shader file read whole is refused beyond this size.
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// The file's bytes, or FileNotFound / AccessDenied / IsDir / StreamTooLong /
// Unexpected.
Result<std::string> read_shader_file(const std::string& path);

// The source glslang compiles: the prelude, two newlines, then the file.
std::string wrap_source(std::string_view file_contents);

// GLSL text to SPIR-V words; a compile or link failure logs the compiler's
// messages under `path` and is GlslangFailed.
Result<std::vector<std::uint32_t>> glsl_to_spirv(const std::string& path, const std::string& source);

// SPIR-V words to GLSL 430 for OpenGL; each SPIRV-Cross message is logged,
// a failure is SpvcFailed.
Result<std::string> spirv_to_glsl(const std::vector<std::uint32_t>& spirv);

// One file, read and compiled: its GLSL 430 source.
Result<std::string> compile_file(const std::string& path);

// Every configured file in order. A missing file marked optional is skipped;
// any other failure drops the whole list and is logged once.
Result<std::vector<std::string>> compile_all(const config::RepeatablePath& paths);

}  // namespace halvane::renderer::shadertoy
