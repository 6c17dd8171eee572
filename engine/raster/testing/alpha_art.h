// Small rendered shapes as text: one character per pixel of an alpha surface.
#pragma once

#include <string>

#include "raster/surface.h"

namespace halvane::raster::testing {

// '.' empty, '#' full, '+' partial; rows end in '\n'.
inline std::string art(const Surface& s) {
  std::string out;
  const uint32_t full = s.format == PixelFormat::alpha8 ? 255 : (1u << format_bits(s.format)) - 1;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t v = convert_pixel(s.get_pixel(x, y), PixelFormat::alpha8).value;
      out += v == 0 ? '.' : v >= (full == 255 ? 255u : 255u) ? '#' : '+';
    }
    out += '\n';
  }
  return out;
}

// Sum of the alpha of every pixel, 8-bit.
inline uint64_t coverage(const Surface& s) {
  uint64_t sum = 0;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) sum += convert_pixel(s.get_pixel(x, y), PixelFormat::alpha8).value;
  return sum;
}

}  // namespace halvane::raster::testing
