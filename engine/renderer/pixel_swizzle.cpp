/*
 * Expands or reorders pixels of six formats into a new buffer of four bytes each, once the input
 * is known to hold enough of them.
 */
#include "renderer/pixel_swizzle.h"

#include <new>

namespace halvane::renderer::image {

uint32_t bytes_per_pixel(Format format) {
  switch (format) {
    case Format::gray: return 1;
    case Format::gray_alpha: return 2;
    case Format::rgb:
    case Format::bgr: return 3;
    case Format::rgba:
    case Format::bgra: return 4;
  }
  return 4;
}

Result<std::vector<uint8_t>> swizzle_to_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                             Format format) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  const uint64_t count = uint64_t{width} * height;
  // Dividing the size keeps count from being multiplied before it is checked. Seven bytes of rgb
  // hold 2 whole pixels, so a 3 x 1 picture is refused; surplus bytes are ignored.
  if (pixels.size() / bytes_per_pixel(format) < count) return Error::SwizzleError;
  std::vector<uint8_t> out;
  try {
    out.resize(count * 4);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  const uint8_t* s = pixels.data();
  uint8_t* d = out.data();
  for (uint64_t i = 0; i < count; ++i, d += 4) {
    switch (format) {
      case Format::gray: d[0] = d[1] = d[2] = s[0], d[3] = 255, s += 1; break;
      case Format::gray_alpha: d[0] = d[1] = d[2] = s[0], d[3] = s[1], s += 2; break;
      case Format::rgb: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255, s += 3; break;
      case Format::bgr: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255, s += 3; break;
      case Format::rgba: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3], s += 4; break;
      case Format::bgra: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3], s += 4; break;
    }
  }
  return out;
}

}  // namespace halvane::renderer::image
