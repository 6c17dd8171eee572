/*
 * Pairs a texture with the framebuffer that draws into it and reads the picture back to the CPU.
 * init asks the driver once which byte order it prefers for reading; read_rgba reads in that
 * order, then swaps channels if needed and flips the rows, so callers get one layout either way.
 * The framebuffer has a single owner: a move leaves 0 behind, which the destructor skips.
 */
#include "renderer/gl/target.h"

#include <cstring>
#include <utility>

#include "platform/log.h"
#include "renderer/gl/graphics.h"

namespace halvane::renderer::gl {

Target::~Target() {
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
}

Target::Target(Target&& other) noexcept
    : texture_(std::move(other.texture_)),
      framebuffer_(std::exchange(other.framebuffer_, 0)),
      reads_bgra_(other.reads_bgra_) {}

Target& Target::operator=(Target&& other) noexcept {
  // Without this check, moving a target onto itself would delete its own framebuffer.
  if (this != &other) {
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    texture_ = std::move(other.texture_);
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    reads_bgra_ = other.reads_bgra_;
  }
  return *this;
}

Result<Target> Target::init(PixelFormat format, uint32_t width, uint32_t height) {
  Result<Texture> texture = Texture::init(format, width, height);
  if (!texture) return texture.error();
  Target target;
  target.texture_ = std::move(texture.value());
  glGenFramebuffers(1, &target.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture_.id(), 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  GLint read_format = 0, read_type = 0;
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    // The answer belongs to the framebuffer bound at this moment, so the query comes before the
    // unbinding, and only for a complete one.
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &read_format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &read_type);
  }
  target.reads_bgra_ = read_format == GL_BGRA && read_type == GL_UNSIGNED_BYTE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log::err("gl", "gl error=framebuffer incomplete (0x%x)", status);
    return Error::GlFailed;
  }
  return target;
}

std::vector<uint8_t> Target::read_rgba() const {
  const size_t row = size_t(width()) * 4;
  std::vector<uint8_t> pixels(row * height());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  // Rows must be tightly packed whatever was set before: at 8, a row of three pixels would take 16
  // bytes, not 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // In the stored order, which a driver need not convert.
  glReadPixels(0, 0, static_cast<GLsizei>(width()), static_cast<GLsizei>(height()), read_format(), GL_UNSIGNED_BYTE,
               pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (reads_bgra_) swap_red_and_blue(pixels);
  // GL's first row is the bottom one.
  std::vector<uint8_t> swap(row);
  // With five rows, 0 and 4 trade places, then 1 and 3; row 2 stays.
  for (uint32_t y = 0; y < height() / 2; ++y) {
    uint8_t* top = pixels.data() + y * row;
    uint8_t* bottom = pixels.data() + (height() - 1 - y) * row;
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
  return pixels;
}

}  // namespace halvane::renderer::gl
