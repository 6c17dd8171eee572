// A colour source with per-pixel noise added before quantisation: an 8 x 8
// Bayer pattern or a 64 x 64 blue-noise map.
#pragma once

#include <cstdint>

#include "raster/color.h"
#include "raster/gradient.h"
#include "raster/surface.h"

namespace halvane::raster {

struct Dither {
  struct Source {
    enum class Kind : uint8_t { pixel, color, gradient };
    Kind kind = Kind::pixel;
    Pixel pixel;
    color::Color::Spec color;
    const gradient::Gradient* gradient = nullptr;
  };
  enum class Type : uint8_t { none, bayer, blue_noise };

  Source source;
  uint8_t type = 0;   // a Type in the low two bits
  uint8_t scale = 8;  // bits per channel of the target, low four bits
};

namespace color_vector {
// Pixels (x, y) .. (x + 15, y) as straight linear floats; a gradient source is
// evaluated for the first n lanes only.
compositor::RGBAFloat::Vector from_dither_vec(const Dither& dither, int32_t x, int32_t y, size_t n = 16);
// The map's threshold (0..4095) for pixel (x, y).
uint16_t blue_noise_at(uint32_t x, uint32_t y);
}  // namespace color_vector

}  // namespace halvane::raster
