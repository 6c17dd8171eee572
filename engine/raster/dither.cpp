/*
 * Produces a vector of source colours with ordered or blue noise added. The base colour comes from
 * a pixel, a colour or a gradient, and the noise depends only on the pixel's position, so
 * neighbouring spans fit together. It is scaled to one step of the target's depth and the result
 * is clamped.
 */
#include "raster/dither.h"

#include <cmath>

#include "raster/blue_noise_table.h"

namespace halvane::raster::color_vector {

using compositor::kLanes;
using compositor::RGBAFloat;

// The masks repeat the map every 64 pixels, also for negative coordinates, where -1 wraps to 63.
uint16_t blue_noise_at(uint32_t x, uint32_t y) { return dither_blue_noise_64x64[(x & 63) * 64 + (y & 63)]; }

namespace {

RGBAFloat::Vector splat(float r, float g, float b, float a) {
  RGBAFloat::Vector v;
  for (size_t i = 0; i < kLanes; ++i) v.r[i] = r, v.g[i] = g, v.b[i] = b, v.a[i] = a;
  return v;
}

RGBAFloat::Vector base_colour(const Dither& d, int32_t x, int32_t y, size_t n) {
  switch (d.source.kind) {
    case Dither::Source::Kind::pixel: {
      const compositor::RGBA16 p = compositor::read_pixel(d.source.pixel);
      // A zero alpha would divide by zero below. The division drops its remainder: 50 at alpha 200
      // gives 63.
      if (p.a == 0) return splat(0, 0, 0, 0);
      auto straight = [&](uint16_t c) { return static_cast<float>(c * 255u / p.a) / 255.0f; };
      return splat(straight(p.r), straight(p.g), straight(p.b), static_cast<float>(p.a) / 255.0f);
    }
    case Dither::Source::Kind::color: {
      const auto c = color::LinearRGB::from_color(color::Color::init(d.source.color));
      return splat(c.r, c.g, c.b, c.alpha);
    }
    case Dither::Source::Kind::gradient:
      if (d.source.gradient == nullptr) return splat(0, 0, 0, 0);
      return compositor::gradient_to_float(*d.source.gradient, x, y, 0, n);
  }
  return splat(0, 0, 0, 0);
}

}  // namespace

RGBAFloat::Vector from_dither_vec(const Dither& dither, int32_t x, int32_t y, size_t n) {
  RGBAFloat::Vector v = base_colour(dither, x, y, n);
  const auto type = static_cast<Dither::Type>(dither.type & 3);
  if (type == Dither::Type::none) return v;
  const unsigned s = dither.scale & 15;
  // One quantisation step: 1/255 for 8 bits, 1/15 for 4.
  const float factor = 1.0f / static_cast<float>((1u << s) - 1);
  const uint32_t Y = static_cast<uint32_t>(y);
  for (size_t i = 0; i < kLanes; ++i) {
    const uint32_t X = static_cast<uint32_t>(x) + static_cast<uint32_t>(i);
    float noise = 0;
    if (type == Dither::Type::bayer) {
      const uint32_t xy = X ^ Y;
      // The lowest bits of X ^ Y and X become the highest of m, so neighbours differ strongly: (1,
      // 0) gives 48, or 0.2578125 after centring.
      const uint32_t m = (xy & 1) << 5 | (X & 1) << 4 | (xy & 2) << 2 | (X & 2) << 1 | (xy & 4) >> 1 | (X & 4) >> 2;
      noise = static_cast<float>(m) * 0.015625f - 0.4921875f;
    } else if (type == Dither::Type::blue_noise) {
      noise = static_cast<float>(blue_noise_at(X, Y)) * (1.0f / 4096.0f) - 0.4998779296875f;
    } else {
      continue;  // type 3 is no noise
    }
    noise *= factor;
    for (int c = 0; c < 4; ++c) v.plane(c)[i] = std::fmax(std::fmin(v.plane(c)[i] + noise, 1.0f), 0.0f);
  }
  return v;
}

}  // namespace halvane::raster::color_vector
