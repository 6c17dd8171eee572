/*
 * Turns user shader files into GLSL that an OpenGL 4.3 context accepts. Each file is read, placed
 * behind the prelude, compiled to SPIR-V with glslang and translated back to GLSL with
 * SPIRV-Cross. The first failing stage ends the chain, and its error passes up through
 * compile_file to compile_all, which decides whether a missing file matters. Library objects are
 * held by owners that free them on every return, so results are copied out before returning.
 */
#include "renderer/gl/custom_shader.h"

#include <fcntl.h>
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>
#include <spirv_cross/spirv_cross_c.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/log.h"

namespace halvane::renderer::shadertoy {

// The uniform block is a binary format shared with user files: its members
// and their order must match the Globals record exactly.
const std::string_view kPrelude =
    "#version 430 core\n"
    "\n"
    "layout(binding = 1, std140) uniform Globals {\n"
    "    uniform vec3 iResolution;\n"
    "    uniform float iTime;\n"
    "    uniform float iTimeDelta;\n"
    "    uniform float iFrameRate;\n"
    "    uniform int iFrame;\n"
    "    uniform float iChannelTime[4];\n"
    "    uniform vec3 iChannelResolution[4];\n"
    "    uniform vec4 iMouse;\n"
    "    uniform vec4 iDate;\n"
    "    uniform float iSampleRate;\n"
    "    uniform vec4 iCurrentCursor;\n"
    "    uniform vec4 iPreviousCursor;\n"
    "    uniform vec4 iCurrentCursorColor;\n"
    "    uniform vec4 iPreviousCursorColor;\n"
    "    uniform int iCurrentCursorStyle;\n"
    "    uniform int iPreviousCursorStyle;\n"
    "    uniform int iCursorVisible;\n"
    "    uniform float iTimeCursorChange;\n"
    "    uniform float iTimeFocus;\n"
    "    uniform int iFocus;\n"
    "    uniform vec3 iPalette[256];\n"
    "    uniform vec3 iBackgroundColor;\n"
    "    uniform vec3 iForegroundColor;\n"
    "    uniform vec3 iCursorColor;\n"
    "    uniform vec3 iCursorText;\n"
    "    uniform vec3 iSelectionForegroundColor;\n"
    "    uniform vec3 iSelectionBackgroundColor;\n"
    "};\n"
    "\n"
    "#define CURSORSTYLE_BLOCK        0\n"
    "#define CURSORSTYLE_BLOCK_HOLLOW 1\n"
    "#define CURSORSTYLE_BAR          2\n"
    "#define CURSORSTYLE_UNDERLINE    3\n"
    "#define CURSORSTYLE_LOCK         4\n"
    "\n"
    "layout(binding = 0) uniform sampler2D iChannel0;\n"
    "\n"
    "// These are unused currently by Halvane:\n"
    "// layout(binding = 1) uniform sampler2D iChannel1;\n"
    "// layout(binding = 2) uniform sampler2D iChannel2;\n"
    "// layout(binding = 3) uniform sampler2D iChannel3;\n"
    "\n"
    "layout(location = 0) in vec4 gl_FragCoord;\n"
    "layout(location = 0) out vec4 _fragColor;\n"
    "\n"
    "#define texture2D texture\n"
    "\n"
    "void mainImage( out vec4 fragColor, in vec2 fragCoord );\n"
    "void main() { mainImage (_fragColor, gl_FragCoord.xy); }\n";

namespace {

constexpr const char* kScope = "shadertoy";

// Message flags for linking: SPIR-V rules and Vulkan rules.
constexpr int kLinkMessages = GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT;

// The compiler's process-wide state, started before the first compile and
// kept for the life of the process; only the renderer needs it.
bool compiler_started() {
  // The static runs the start once, even with several threads calling. A failed start is
  // remembered as well, so later calls report false without trying again.
  static const bool started = glslang_initialize_process() != 0;
  return started;
}

// FileNotFound is the one result that compile_all may forgive, so a path that runs through a
// non-directory counts as missing too. Codes not listed become Unexpected.
Error open_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Error::FileNotFound;
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case EISDIR:
      return Error::IsDir;
    case ENOMEM:
      return Error::OutOfMemory;
    default:
      return Error::Unexpected;
  }
}

// Closes the descriptor on every way out of read_shader_file, including the early error returns.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// SPIRV-Cross hands its text only to this callback; the calls themselves return just a result
// code, which spirv_to_glsl reduces to SpvcFailed.
void log_spirv_cross_error(void*, const char* message) {
  log::warn(nullptr, "spirv-cross error message=%s", message ? message : "");
}

}  // namespace

Result<std::string> read_shader_file(const std::string& path) {
  // Non-blocking so a FIFO named in the configuration cannot hang the draw.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_error(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return open_error(errno);
  // Opening a directory read-only succeeds on Linux, so it has to be caught here and not by the
  // open error.
  if (S_ISDIR(st.st_mode)) return Error::IsDir;
  // Turns away FIFOs, sockets and devices, which the non-blocking open may have let through.
  if (!S_ISREG(st.st_mode)) return Error::Unexpected;

  std::string bytes;
  char buffer[64 * 1024];
  // The limit is applied to the bytes actually read, not to the size from fstat, so a file that
  // grows meanwhile is still bounded. Exactly kMaxFileBytes is accepted and one byte more gives
  // StreamTooLong. An interrupted read is repeated, and an empty file yields an empty string.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return open_error(errno);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return Error::StreamTooLong;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The prelude has to come first because it opens with the #version line. It declares mainImage and
// calls it from main, so the file must supply the body. Line numbers in compiler messages count
// from the start of the prelude, not of the user's file.
std::string wrap_source(std::string_view file_contents) {
  std::string source;
  source.reserve(kPrelude.size() + 2 + file_contents.size());
  source.append(kPrelude);
  source.append("\n\n");
  source.append(file_contents);
  return source;  // c_str() supplies the terminating NUL
}

// Here path serves only to name the file in the log. The input record points into source without
// copying it, so source must stay alive and unchanged throughout the call.
Result<std::vector<std::uint32_t>> glsl_to_spirv(const std::string& path, const std::string& source) {
  if (!compiler_started()) return Error::GlslangInitFailed;
  const glslang_input_t input{
      .language = GLSLANG_SOURCE_GLSL,
      .stage = GLSLANG_STAGE_FRAGMENT,
      .client = GLSLANG_CLIENT_VULKAN,
      .client_version = GLSLANG_TARGET_VULKAN_1_2,
      .target_language = GLSLANG_TARGET_SPV,
      .target_language_version = GLSLANG_TARGET_SPV_1_5,
      .code = source.c_str(),
      .default_version = 100,
      .default_profile = GLSLANG_NO_PROFILE,
      .force_default_version_and_profile = 0,
      .forward_compatible = 0,
      .messages = GLSLANG_MSG_DEFAULT_BIT,
      .resource = glslang_default_resource(),
  };

  // Declared before the program on purpose: locals are destroyed in reverse order, and glslang
  // wants a program deleted before the shaders added to it.
  std::unique_ptr<glslang_shader_t, decltype(&glslang_shader_delete)> shader(glslang_shader_create(&input),
                                                                              glslang_shader_delete);
  if (!shader) return Error::OutOfMemory;

  // Null logs become empty strings, since building a std::string from null is undefined. If both
  // are empty, nothing is logged, but the error is still returned.
  auto fail = [&path](const char* info, const char* debug) -> Error {
    std::string info_text = info ? info : "";
    std::string debug_text = debug ? debug : "";
    if (!info_text.empty() || !debug_text.empty()) {
      log::warn(kScope, "spirv error path=%s info=%s debug=%s", path.c_str(), info_text.c_str(), debug_text.c_str());
    }
    return Error::GlslangFailed;
  };

  // Parsing works on the preprocessor's output, so the two calls must stay in this order; the
  // short circuit skips parsing when preprocessing failed.
  if (!glslang_shader_preprocess(shader.get(), &input) || !glslang_shader_parse(shader.get(), &input)) {
    return fail(glslang_shader_get_info_log(shader.get()), glslang_shader_get_info_debug_log(shader.get()));
  }

  std::unique_ptr<glslang_program_t, decltype(&glslang_program_delete)> program(glslang_program_create(),
                                                                                 glslang_program_delete);
  if (!program) return Error::OutOfMemory;
  glslang_program_add_shader(program.get(), shader.get());
  if (!glslang_program_link(program.get(), kLinkMessages)) {
    return fail(glslang_program_get_info_log(program.get()), glslang_program_get_info_debug_log(program.get()));
  }

  glslang_program_SPIRV_generate(program.get(), GLSLANG_STAGE_FRAGMENT);
  std::size_t words = glslang_program_SPIRV_get_size(program.get());
  const unsigned int* data = glslang_program_SPIRV_get_ptr(program.get());
  // The size counts 32-bit words, not bytes, which is why data + words is the end of the range.
  // The words belong to the program and must be copied before it is deleted.
  if (words == 0 || !data) return Error::SpirvInvalid;
  return std::vector<std::uint32_t>(data, data + words);
}

Result<std::string> spirv_to_glsl(const std::vector<std::uint32_t>& spirv) {
  spvc_context context = nullptr;
  if (spvc_context_create(&context) != SPVC_SUCCESS) return Error::SpvcFailed;
  // The context owns the parsed module, the compiler, the options and the result text, so this one
  // owner releases them all.
  std::unique_ptr<spvc_context_s, decltype(&spvc_context_destroy)> owner(context, spvc_context_destroy);
  spvc_context_set_error_callback(context, log_spirv_cross_error, nullptr);

  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_compiler_options options = nullptr;
  if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS) return Error::SpvcFailed;
  // Ownership of ir passes to the compiler here, so ir must not be used again.
  if (spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
      SPVC_SUCCESS) {
    return Error::SpvcFailed;
  }
  if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) return Error::SpvcFailed;
  // Asks for desktop GLSL 4.30 without Vulkan semantics, matching the OpenGL 4.3 core context; the
  // SPIR-V itself was made for a Vulkan client. The options take effect only once installed, which
  // has to happen before compiling.
  if (spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 430) != SPVC_SUCCESS ||
      spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE) != SPVC_SUCCESS ||
      spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE) !=
          SPVC_SUCCESS) {
    return Error::SpvcFailed;
  }
  if (spvc_compiler_install_compiler_options(compiler, options) != SPVC_SUCCESS) return Error::SpvcFailed;

  const char* result = nullptr;
  if (spvc_compiler_compile(compiler, &result) != SPVC_SUCCESS || !result) return Error::SpvcFailed;
  // The text lives in the context, which is destroyed on return, so the caller gets a copy.
  return std::string(result);
}

Result<std::string> compile_file(const std::string& path) {
  Result<std::string> contents = read_shader_file(path);
  if (!contents) return contents.error();
  Result<std::vector<std::uint32_t>> spirv = glsl_to_spirv(path, wrap_source(*contents));
  if (!spirv) return spirv.error();
  Result<std::string> glsl = spirv_to_glsl(*spirv);
  if (!glsl) return glsl.error();
  log::info(kScope, "loaded custom shader path=%s", path.c_str());
  return glsl;
}

// Returns the sources in the order of the list, or an error and no sources at all. An empty list
// gives an empty result, not an error.
Result<std::vector<std::string>> compile_all(const config::RepeatablePath& paths) {
  std::vector<std::string> sources;
  for (const config::Path& entry : paths.list) {
    Result<std::string> glsl = compile_file(entry.path);
    if (glsl) {
      sources.push_back(std::move(*glsl));
      continue;
    }
    // Only a missing file is forgiven, and only if marked optional: with a, a missing optional b,
    // and c, the result holds two sources, so positions need not match the list. An optional file
    // that exists but cannot be read or compiled still fails the whole list.
    if (glsl.error() == Error::FileNotFound && entry.tag == config::Path::Tag::optional) continue;
    log::warn("generic_renderer", "error loading custom shaders err=error.%s", error_name(glsl.error()));
    return glsl.error();
  }
  return sources;
}

}  // namespace halvane::renderer::shadertoy
