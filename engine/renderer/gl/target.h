#pragma once
// A texture that frames are drawn into, with the framebuffer that binds it.

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "platform/error.h"
#include "renderer/gl/texture.h"

namespace halvane::renderer::gl {

class Target {
 public:
  Target() = default;
  ~Target();
  Target(Target&& other) noexcept;
  Target& operator=(Target&& other) noexcept;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // A width x height target in `format`; GlFailed when the driver refuses
  // the texture or the framebuffer is incomplete.
  static Result<Target> init(PixelFormat format, uint32_t width, uint32_t height);

  // The pixels as R, G, B, A bytes, top row first (the stored values: sRGB
  // targets are not decoded). Waits for the drawing to finish.
  std::vector<uint8_t> read_rgba() const;

  const Texture& texture() const { return texture_; }
  GLuint framebuffer() const { return framebuffer_; }
  uint32_t width() const { return texture_.width(); }
  uint32_t height() const { return texture_.height(); }
  // Whether the driver reads the pixels back blue first (GL_BGRA) as they
  // are stored; red first (GL_RGBA) otherwise.
  bool reads_bgra() const { return reads_bgra_; }
  // The format to read the pixels back in: the stored order.
  GLenum read_format() const { return reads_bgra_ ? GL_BGRA : GL_RGBA; }

 private:
  Texture texture_;
  GLuint framebuffer_ = 0;
  bool reads_bgra_ = false;
};

}  // namespace halvane::renderer::gl
