// Image surfaces: a rectangle of pixels of one format, rows stored without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/allocator.h"
#include "raster/error.h"

namespace halvane::raster {

enum class PixelFormat : uint8_t { argb, xrgb, rgb, rgba, alpha8, alpha4, alpha2, alpha1 };

// Bits per pixel: 32, 8, 4, 2 or 1.
int format_bits(PixelFormat format);
inline bool is_word_format(PixelFormat f) { return static_cast<uint8_t>(f) <= 3; }
inline bool is_packed_format(PixelFormat f) { return static_cast<uint8_t>(f) >= 5; }

// One pixel value: the 32-bit word of a colour format, or the alpha in the low bits.
struct Pixel {
  uint32_t value = 0;
  PixelFormat format = PixelFormat::argb;
};

// `pixel` carried into `to` (alpha is never divided out).
Pixel convert_pixel(Pixel pixel, PixelFormat to);

// A run of consecutive pixels of one row, viewed in place. For the packed
// formats `data` is the byte holding the first pixel and `offset` its index
// within that byte.
struct Stride {
  PixelFormat format = PixelFormat::argb;
  void* data = nullptr;
  size_t len = 0;
  uint8_t offset = 0;

  uint32_t* words() const { return static_cast<uint32_t*>(data); }
  uint8_t* bytes() const { return static_cast<uint8_t*>(data); }
  size_t byte_count() const;
};

struct Surface {
  void* buffer = nullptr;
  size_t length = 0;  // in elements: 32-bit words for the colour formats, else bytes
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::argb;

  static Result<Surface> init(Allocator& allocator, PixelFormat format, int32_t width, int32_t height);
  static Result<Surface> init_pixel(Allocator& allocator, Pixel pixel, int32_t width, int32_t height);
  void deinit(Allocator& allocator);

  Stride get_stride(int32_t x, int32_t y, size_t len) const;
  void paint_stride(int32_t x, int32_t y, size_t len, Pixel pixel);

  // The pixel at (x, y) in the surface's format (0 outside).
  Pixel get_pixel(int32_t x, int32_t y) const;

  uint32_t* words() const { return static_cast<uint32_t*>(buffer); }
  uint8_t* bytes() const { return static_cast<uint8_t*>(buffer); }
  size_t byte_length() const { return is_word_format(format) ? length * 4 : length; }
};

}  // namespace halvane::raster
