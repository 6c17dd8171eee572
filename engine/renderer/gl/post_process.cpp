#include "renderer/gl/post_process.h"

#include <cstring>
#include <utility>

#include "platform/log.h"

namespace halvane::renderer::gl {
namespace {

constexpr const char* kScope = "opengl";

// One triangle whose corners reach 3 and -3 covers the whole target.
constexpr const char* kFullScreenVertex =
    "#version 430 core\n"
    "void main() {\n"
    "  vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);\n"
    "  gl_Position = vec4(corner, 0.0, 1.0);\n"
    "}\n";

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, text.data());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, text.data());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

Result<GLuint> compile_stage(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  if (shader == 0) return Error::OpenGLFailed;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    log::err(kScope, "opengl error=%s", shader_log(shader).c_str());
    glDeleteShader(shader);
    return Error::OpenGLFailed;
  }
  return shader;
}

Result<GLuint> link_program(const std::string& fragment_source) {
  Result<GLuint> vertex = compile_stage(GL_VERTEX_SHADER, kFullScreenVertex);
  if (!vertex) return vertex.error();
  Result<GLuint> fragment = compile_stage(GL_FRAGMENT_SHADER, fragment_source.c_str());
  if (!fragment) {
    glDeleteShader(*vertex);
    return fragment.error();
  }
  GLuint program = glCreateProgram();
  if (program != 0) {
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    glLinkProgram(program);
  }
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  if (program == 0) return Error::OpenGLFailed;
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    log::err(kScope, "opengl error=%s", program_log(program).c_str());
    glDeleteProgram(program);
    return Error::OpenGLFailed;
  }
  return program;
}

}  // namespace

PostPipelines::PostPipelines(PostPipelines&& other) noexcept : programs_(std::exchange(other.programs_, {})) {}

PostPipelines& PostPipelines::operator=(PostPipelines&& other) noexcept {
  if (this != &other) {
    release();
    programs_ = std::exchange(other.programs_, {});
  }
  return *this;
}

PostPipelines::~PostPipelines() { release(); }

void PostPipelines::release() {
  for (GLuint program : programs_) glDeleteProgram(program);
  programs_.clear();
}

Result<PostPipelines> PostPipelines::build(const std::vector<std::string>& fragment_sources) {
  PostPipelines made;
  for (const std::string& source : fragment_sources) {
    Result<GLuint> program = link_program(source);
    if (!program) {
      log::warn(kScope, "error initializing postprocess shaders err=error.%s", error_name(program.error()));
      return program.error();  // `made` releases the programs so far
    }
    made.programs_.push_back(*program);
  }
  return made;
}

CustomShaderState::~CustomShaderState() {
  release(front_);
  release(back_);
  if (sampler_) glDeleteSamplers(1, &sampler_);
  if (uniform_buffer_) glDeleteBuffers(1, &uniform_buffer_);
  if (vertex_array_) glDeleteVertexArrays(1, &vertex_array_);
}

Result<CustomShaderState::Target> CustomShaderState::make_target(GLenum internal_format, std::uint32_t width,
                                                                 std::uint32_t height) {
  if (width == 0 || height == 0) return Error::InvalidArgument;
  Target target;
  glGenTextures(1, &target.texture);
  glBindTexture(GL_TEXTURE_2D, target.texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &target.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
  GLenum complete = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR || complete != GL_FRAMEBUFFER_COMPLETE) {
    release(target);
    return Error::OpenGLFailed;
  }
  return target;
}

void CustomShaderState::release(Target& target) {
  if (target.framebuffer) glDeleteFramebuffers(1, &target.framebuffer);
  if (target.texture) glDeleteTextures(1, &target.texture);
  target = {};
}

Status CustomShaderState::init(GLenum internal_format) {
  internal_format_ = internal_format;
  glGenBuffers(1, &uniform_buffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(shadertoy::Globals), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  glGenSamplers(1, &sampler_);
  glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenVertexArrays(1, &vertex_array_);
  if (glGetError() != GL_NO_ERROR || !uniform_buffer_ || !sampler_ || !vertex_array_) return Error::OpenGLFailed;
  return resize(1, 1);
}

Status CustomShaderState::resize(std::uint32_t width, std::uint32_t height) {
  Result<Target> front = make_target(internal_format_, width, height);
  if (!front) return front.error();
  Result<Target> back = make_target(internal_format_, width, height);
  if (!back) {
    release(*front);
    return back.error();
  }
  release(front_);
  release(back_);
  front_ = *front;
  back_ = *back;
  width_ = width;
  height_ = height;
  return {};
}

Status CustomShaderState::run_passes(const PostPipelines& pipelines, const shadertoy::Globals& globals,
                                     GLuint target_framebuffer) {
  const std::vector<GLuint>& programs = pipelines.programs();
  if (programs.empty()) return {};
  glBindBuffer(GL_UNIFORM_BUFFER, uniform_buffer_);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof globals, &globals);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);

  glBindVertexArray(vertex_array_);
  glDisable(GL_BLEND);
  glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniform_buffer_);
  glBindSampler(0, sampler_);
  glActiveTexture(GL_TEXTURE0);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const bool last = i + 1 == programs.size();
    glBindFramebuffer(GL_FRAMEBUFFER, last ? target_framebuffer : front_.framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(programs[i]);
    glBindTexture(GL_TEXTURE_2D, back_.texture);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::swap(front_, back_);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindSampler(0, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return glGetError() == GL_NO_ERROR ? Status{} : Status{Error::OpenGLFailed};
}

}  // namespace halvane::renderer::gl
