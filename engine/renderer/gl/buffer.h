#pragma once
// A GPU buffer that a frame rewrites each time it is used: it grows to
// twice what a write needs and never shrinks, so steady frames allocate
// nothing.

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "platform/error.h"

namespace halvane::renderer::gl {

class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // A buffer of `length` bytes; GlFailed when the driver refuses it.
  static Result<Buffer> create(size_t length);

  // Copies `bytes` bytes to the start of the buffer, replacing it by one of
  // twice that size first when it is too short.
  Status sync(const void* data, size_t bytes);
  // Maps the first `bytes` bytes (grown first when too short) for `fill`.
  Status write(size_t bytes, const std::function<void(uint8_t*)>& fill);

  GLuint id() const { return id_; }
  size_t length() const { return length_; }

 private:
  GLuint id_ = 0;
  size_t length_ = 0;
};

}  // namespace halvane::renderer::gl
