// The post-processing passes of user shaders: one program per compiled custom
// shader, run one after another over the rendered terminal image, each pass
// reading its predecessor's output, the last one writing the frame's target.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "renderer/gl/custom_shader_globals.h"

namespace halvane::renderer::gl {

// Programs of the post-processing passes, in configuration order.
class PostPipelines {
 public:
  PostPipelines() = default;
  PostPipelines(PostPipelines&& other) noexcept;
  PostPipelines& operator=(PostPipelines&& other) noexcept;
  PostPipelines(const PostPipelines&) = delete;
  PostPipelines& operator=(const PostPipelines&) = delete;
  ~PostPipelines();

  const std::vector<GLuint>& programs() const { return programs_; }
  bool empty() const { return programs_.empty(); }

  // One program per GLSL 430 fragment source, each with the full-screen
  // triangle vertex stage. Any failure releases what was made, logs it and is
  // returned; the caller then runs without post-processing.
  static Result<PostPipelines> build(const std::vector<std::string>& fragment_sources);

 private:
  void release();
  std::vector<GLuint> programs_;
};

// One frame slot's textures for the passes: the main pass draws into the back
// texture, every pass reads the back texture and writes the front one, and the
// two swap after each pass.
class CustomShaderState {
 public:
  CustomShaderState() = default;
  CustomShaderState(const CustomShaderState&) = delete;
  CustomShaderState& operator=(const CustomShaderState&) = delete;
  ~CustomShaderState();

  // A 1 x 1 state in `internal_format` (GL_RGBA8, or GL_SRGB8_ALPHA8 for
  // linear blending).
  Status init(GLenum internal_format);
  // Both textures replaced by new ones; on failure the old ones stay.
  Status resize(std::uint32_t width, std::uint32_t height);

  // Where the main pass draws the terminal.
  GLuint back_framebuffer() const { return back_.framebuffer; }
  GLuint back_texture() const { return back_.texture; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Copies `globals` into the uniform buffer and runs every pipeline; the
  // last pass draws into `target_framebuffer` (width x height of the state).
  Status run_passes(const PostPipelines& pipelines, const shadertoy::Globals& globals, GLuint target_framebuffer);

 private:
  struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
  };
  static Result<Target> make_target(GLenum internal_format, std::uint32_t width, std::uint32_t height);
  static void release(Target& target);

  GLenum internal_format_ = GL_RGBA8;
  Target front_;
  Target back_;
  GLuint sampler_ = 0;
  GLuint uniform_buffer_ = 0;
  GLuint vertex_array_ = 0;  // core profile draws need one, even without attributes
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace halvane::renderer::gl
