#pragma once
// Textures for glyph atlases, images and render targets.

#include <epoxy/gl.h>

#include <cstdint>

#include "platform/error.h"

namespace halvane::renderer::gl {

// The pixel formats the renderer uses. BGRA and RGBA differ only in the byte
// order of uploads; the sRGB ones decode on read and encode on write.
enum class PixelFormat : uint8_t {
  invalid = 0,
  r8_unorm,
  bgra8_unorm,
  bgra8_unorm_srgb,
  rgba8_unorm,
  rgba8_unorm_srgb,
};

// 1 for r8_unorm, 4 for the four-channel formats; aborts on an invalid or
// unknown format, which only memory corruption can produce.
uint32_t bytes_per_pixel(PixelFormat format);
bool is_srgb(PixelFormat format);

class Texture {
 public:
  Texture() = default;
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // A width x height texture, with `bytes` (tightly packed rows of
  // width x bytes per pixel, top row first) as its contents when given.
  // GlFailed when the driver refuses it.
  static Result<Texture> init(PixelFormat format, uint32_t width, uint32_t height, const void* bytes = nullptr);

  // A width x height r8_unorm image kept as a texel buffer:
  // a shader reads pixel (x, y) with texelFetch(samplerBuffer, y * width + x).
  // It has no levels, so a software rasteriser fetches a texel without
  // working out a level for every pixel. GlFailed past the device's limit
  // of texels for such a buffer, or when the driver refuses it.
  static Result<Texture> init_texel_buffer(uint32_t width, uint32_t height, const void* bytes = nullptr);

  // Replaces the whole contents; rows tightly packed as for init.
  void replace(const void* bytes);
  // Replaces rows [top, bottom); `rows` holds them tightly packed.
  void replace_rows(uint32_t top, uint32_t bottom, const void* rows);

  GLuint id() const { return id_; }
  // What the texture binds to: GL_TEXTURE_2D, or GL_TEXTURE_BUFFER.
  GLenum target() const { return buffer_ != 0 ? GL_TEXTURE_BUFFER : GL_TEXTURE_2D; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytes_per_pixel() const { return bytes_per_pixel_; }
  PixelFormat format() const { return format_; }

 private:
  GLuint id_ = 0;
  GLuint buffer_ = 0;  // the texel buffer's storage, if it is one
  uint32_t width_ = 0, height_ = 0, bytes_per_pixel_ = 0;
  PixelFormat format_ = PixelFormat::invalid;
};

}  // namespace halvane::renderer::gl
