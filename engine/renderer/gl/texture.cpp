/*
 * Owns GL texture names and moves pixels into them. A Texture comes in two kinds, told apart by
 * buffer_: an ordinary 2D texture, or a texel buffer whose pixels live in a buffer object that the
 * texture only views. Both factories build a local Texture and check glGetError at the end, so a
 * refused one is deleted by its destructor on return. The GL calls need the context current, and
 * the factories and uploads change its texture or buffer bindings.
 */
#include "renderer/gl/texture.h"

#include <algorithm>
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

// BGRA and RGBA share their internal formats and differ only in the byte order given to uploads. A
// value that is no enumerator falls past the switch and aborts as well.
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

// A GL name of 0 means nothing is owned, as in a default or moved-from Texture; buffer_ is 0 for
// 2D textures too.
Texture::~Texture() {
  if (id_ != 0) glDeleteTextures(1, &id_);
  if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
}

Texture::Texture(Texture&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      buffer_(std::exchange(other.buffer_, 0)),
      width_(other.width_),
      height_(other.height_),
      bytes_per_pixel_(other.bytes_per_pixel_),
      format_(other.format_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) glDeleteTextures(1, &id_);
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
    id_ = std::exchange(other.id_, 0);
    buffer_ = std::exchange(other.buffer_, 0);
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
  // Qualified because inside the class the plain name finds the accessor bytes_per_pixel(); the
  // local gl is a variable, which lookup before :: ignores.
  texture.bytes_per_pixel_ = gl::bytes_per_pixel(format);
  // GL keeps errors until they are read, so older ones are drained here and the check below
  // reports only this texture's.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &texture.id_);
  glBindTexture(GL_TEXTURE_2D, texture.id_);
  if (format == PixelFormat::bgra8_unorm) {
    // Unsized, with blue-first pixels: the driver may keep them blue first
    // (llvmpipe does), so that reading a frame back blue first, as the host
    // takes it, is a copy. A sized format is stored red first there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // One level is a complete texture under any filter only because the maximum level is 0;
    // otherwise a mipmapping filter would find levels missing.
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

Result<Texture> Texture::init_texel_buffer(uint32_t width, uint32_t height, const void* bytes) {
  GLint max_texels = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max_texels);
  const uint64_t texels = uint64_t{width} * height;
  // Counting in 64 bits matters: 65536 x 65536 would wrap to 0 in 32 bits and pass. The max keeps
  // a negative limit from turning into a huge unsigned one.
  if (texels > uint64_t(std::max(max_texels, 0))) {
    log::err("gl", "gl error=texel buffer %ux%u over the device's %d texels", width, height, max_texels);
    return Error::GlFailed;
  }
  Texture texture;
  texture.format_ = PixelFormat::r8_unorm;
  texture.width_ = width;
  texture.height_ = height;
  texture.bytes_per_pixel_ = 1;
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenBuffers(1, &texture.buffer_);
  glBindBuffer(GL_TEXTURE_BUFFER, texture.buffer_);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(texels), bytes, GL_DYNAMIC_DRAW);
  glGenTextures(1, &texture.id_);
  glBindTexture(GL_TEXTURE_BUFFER, texture.id_);
  // The texture has no pixels of its own: it reads the buffer, so replace_rows can update the
  // buffer alone.
  glTexBuffer(GL_TEXTURE_BUFFER, GL_R8, texture.buffer_);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    log::err("gl", "gl error=texel buffer %ux%u refused (0x%x)", width, height, error);
    return Error::GlFailed;
  }
  return texture;
}

void Texture::replace(const void* bytes) { replace_rows(0, height_, bytes); }

void Texture::replace_rows(uint32_t top, uint32_t bottom, const void* rows) {
  // A bottom past the image is cut to its height, and an empty range does nothing. rows starts
  // with the data of row top, not row 0: with 100-byte rows, [2, 5) writes 300 bytes at offset
  // 200.
  bottom = std::min(bottom, height_);
  if (top >= bottom) return;
  const size_t row_bytes = size_t(width_) * bytes_per_pixel_;
  if (buffer_ != 0) {
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_);
    glBufferSubData(GL_TEXTURE_BUFFER, static_cast<GLintptr>(top * row_bytes),
                    static_cast<GLsizeiptr>((bottom - top) * row_bytes), rows);
    return;
  }
  const GlFormat gl = gl_format(format_);
  glBindTexture(GL_TEXTURE_2D, id_);
  // Rows are width x bytes per pixel apart, whatever their alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(width_));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(top), static_cast<GLsizei>(width_),
                  static_cast<GLsizei>(bottom - top), gl.format, GL_UNSIGNED_BYTE, rows);
  // Unpack state belongs to the context, so a row length left set would give later uploads of
  // other widths the wrong stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace halvane::renderer::gl
