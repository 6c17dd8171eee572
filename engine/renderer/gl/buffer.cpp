/*
 * Owns one GL buffer name and rewrites the buffer from its start for each use. Writes go through a
 * mapping, and one that does not fit first replaces the buffer, so id() must be read again
 * afterwards.
 */
#include "renderer/gl/buffer.h"

#include <cstring>
#include <utility>

#include "platform/log.h"

namespace halvane::renderer::gl {

Buffer::~Buffer() {
  if (id_ != 0) glDeleteBuffers(1, &id_);
}

Buffer::Buffer(Buffer&& other) noexcept : id_(std::exchange(other.id_, 0)), length_(std::exchange(other.length_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) glDeleteBuffers(1, &id_);
    id_ = std::exchange(other.id_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

Result<Buffer> Buffer::create(size_t length) {
  Buffer buffer;
  // Drains errors left by earlier calls, which would otherwise be blamed on this allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenBuffers(1, &buffer.id_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.id_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    log::err("gl", "gl error=buffer of %zu bytes refused (0x%x)", length, error);
    return Error::GlFailed;
  }
  buffer.length_ = length;
  return buffer;
}

Status Buffer::sync(const void* data, size_t bytes) {
  return write(bytes, [&](uint8_t* to) { std::memcpy(to, data, bytes); });
}

Status Buffer::write(size_t bytes, const std::function<void(uint8_t*)>& fill) {
  if (length_ < bytes) {
    // Old contents are not carried over. A 120-byte write to a 100-byte buffer makes one of 240
    // bytes; if that fails, the old buffer stays.
    Result<Buffer> grown = create(bytes * 2);
    if (!grown) return grown.error();
    *this = std::move(grown.value());
  }
  // Mapping an empty range is a GL error, so fill is not called at all.
  if (bytes == 0) return {};
  glBindBuffer(GL_COPY_WRITE_BUFFER, id_);
  // The frame that used this buffer last is known finished (its fence was
  // waited for), so the driver need not synchronise the write.
  void* contents = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (contents == nullptr) {
    log::warn("gl", "buffer contents ptr is null");
    return Error::GlFailed;
  }
  // The range was invalidated, so fill must write every byte and read none.
  fill(static_cast<uint8_t*>(contents));
  glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  return {};
}

}  // namespace halvane::renderer::gl
