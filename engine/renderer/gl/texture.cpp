#include "renderer/gl/texture.h"

#include <cstdlib>
#include <utility>

#include "platform/log.h"

namespace halvane::renderer::gl {

namespace {

struct GlFormat {
  GLenum internal, format;
};

[[noreturn]] void panic(const char* message) {
  log::err("gl", "%s", message);
  std::abort();
}

GlFormat gl_format(PixelFormat format) {
  switch (format) {
    case PixelFormat::r8_unorm: return {GL_R8, GL_RED};
    case PixelFormat::bgra8_unorm: return {GL_RGBA8, GL_BGRA};
    case PixelFormat::bgra8_unorm_srgb: return {GL_SRGB8_ALPHA8, GL_BGRA};
    case PixelFormat::rgba8_unorm: return {GL_RGBA8, GL_RGBA};
    case PixelFormat::rgba8_unorm_srgb: return {GL_SRGB8_ALPHA8, GL_RGBA};
    case PixelFormat::invalid: break;
  }
  panic("invalid pixel format");
}

}  // namespace

uint32_t bytes_per_pixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::r8_unorm: return 1;
    case PixelFormat::bgra8_unorm:
    case PixelFormat::bgra8_unorm_srgb:
    case PixelFormat::rgba8_unorm:
    case PixelFormat::rgba8_unorm_srgb: return 4;
    case PixelFormat::invalid: panic("invalid pixel format");
  }
  panic("pixel format size unknown (unlikely that this format was actually used, could be memory corruption)");
}

bool is_srgb(PixelFormat format) {
  return format == PixelFormat::bgra8_unorm_srgb || format == PixelFormat::rgba8_unorm_srgb;
}

Texture::~Texture() {
  if (id_ != 0) glDeleteTextures(1, &id_);
}

Texture::Texture(Texture&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      width_(other.width_),
      height_(other.height_),
      bytes_per_pixel_(other.bytes_per_pixel_),
      format_(other.format_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) glDeleteTextures(1, &id_);
    id_ = std::exchange(other.id_, 0);
    width_ = other.width_;
    height_ = other.height_;
    bytes_per_pixel_ = other.bytes_per_pixel_;
    format_ = other.format_;
  }
  return *this;
}

Result<Texture> Texture::init(PixelFormat format, uint32_t width, uint32_t height, const void* bytes) {
  const GlFormat gl = gl_format(format);
  Texture texture;
  texture.format_ = format;
  texture.width_ = width;
  texture.height_ = height;
  texture.bytes_per_pixel_ = gl::bytes_per_pixel(format);
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &texture.id_);
  glBindTexture(GL_TEXTURE_2D, texture.id_);
  if (format == PixelFormat::bgra8_unorm) {
    // Unsized, with blue-first pixels: the driver may keep them blue first
    // (llvmpipe does), so that reading a frame back blue first, as the host
    // takes it, is a copy. A sized format is stored red first there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
  } else {
    glTexStorage2D(GL_TEXTURE_2D, 1, gl.internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  }
  // Glyphs and cells are drawn pixel for pixel; samplers bound at draw time
  // choose other filters where a draw scales.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    log::err("gl", "gl error=texture %ux%u refused (0x%x)", width, height, error);
    return Error::GlFailed;
  }
  if (bytes != nullptr) texture.replace(bytes);
  return texture;
}

void Texture::replace(const void* bytes) {
  const GlFormat gl = gl_format(format_);
  glBindTexture(GL_TEXTURE_2D, id_);
  // Rows are width x bytes per pixel apart, whatever their alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(width_));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), gl.format,
                  GL_UNSIGNED_BYTE, bytes);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace halvane::renderer::gl
