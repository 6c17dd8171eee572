#pragma once
// Tests' GL: an OpenGL 4.3 core context on an EGL surfaceless display (Mesa's
// llvmpipe in CI), an RGBA8 framebuffer target read back top row first, and
// the frame's uniform block.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/gpu_records.h"

namespace halvane::renderer::gl::testing {

class HeadlessContext {
 public:
  HeadlessContext();
  ~HeadlessContext();
  bool ok() const { return context_ != EGL_NO_CONTEXT; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

using Rgba = std::array<uint8_t, 4>;

class Target {
 public:
  Target(uint32_t width, uint32_t height);
  ~Target();
  void clear(float r, float g, float b, float a);
  // Pixel (x, y) from the top-left corner.
  Rgba pixel(uint32_t x, uint32_t y);
  uint32_t width;
  uint32_t height;

 private:
  GLuint framebuffer_ = 0;
  GLuint texture_ = 0;
  std::vector<uint8_t> pixels_;
  bool read_ = false;
};

// Uniforms for a target of this size, no padding: pixel space y down, top at +1.
shaders::Uniforms uniformsFor(uint32_t width, uint32_t height, float cell_width, float cell_height);

// Binds the block at binding 1 for the life of the object.
class UniformBuffer {
 public:
  explicit UniformBuffer(const shaders::Uniforms& uniforms);
  ~UniformBuffer();

 private:
  GLuint buffer_ = 0;
};

}  // namespace halvane::renderer::gl::testing
