/*
 * Builds the 256-entry starting palette and converts colours between RGB bytes and LAB. Each
 * direction goes through linear light and XYZ: from_rgb undoes the gamma curve, applies the matrix
 * and then f, and to_rgb runs the inverse steps in reverse order.
 */
#include "terminal/color.h"

#include <algorithm>
#include <cmath>

namespace halvane::terminal::color {

Palette default_palette() {
  Palette p{};
  const RGB named[16] = {{0x1D, 0x1F, 0x21}, {0xCC, 0x66, 0x66}, {0xB5, 0xBD, 0x68}, {0xF0, 0xC6, 0x74},
                         {0x81, 0xA2, 0xBE}, {0xB2, 0x94, 0xBB}, {0x8A, 0xBE, 0xB7}, {0xC5, 0xC8, 0xC6},
                         {0x66, 0x66, 0x66}, {0xD5, 0x4E, 0x53}, {0xB9, 0xCA, 0x4A}, {0xE7, 0xC5, 0x47},
                         {0x7A, 0xA6, 0xDA}, {0xC3, 0x97, 0xD8}, {0x70, 0xC0, 0xB1}, {0xEA, 0xEA, 0xEA}};
  for (int i = 0; i < 16; ++i) p[i] = named[i];
  // Cube levels 0 to 5 become 0, 95, 135, 175, 215 and 255; the first step is larger than the
  // others, hence the special case for 0.
  const auto level = [](int v) { return static_cast<uint8_t>(v == 0 ? 0 : v * 40 + 55); };
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      // Red varies slowest: r = 5, g = 0, b = 0 lands at 16 + 180 = 196, and the cube ends at 231.
      for (int b = 0; b < 6; ++b) p[16 + r * 36 + g * 6 + b] = RGB{level(r), level(g), level(b)};
    }
  }
  for (int i = 0; i < 24; ++i) {
    const auto v = static_cast<uint8_t>(i * 10 + 8);
    p[232 + i] = RGB{v, v, v};
  }
  return p;
}

namespace {

float linear(uint8_t c) {
  const float v = c / 255.0f;
  return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
}

float f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

float inverse_f(float t) {
  const float t3 = t * t * t;
  return t3 > 0.008856f ? t3 : (t - 16.0f / 116.0f) / 7.787f;
}

uint8_t gamma_byte(float c) {
  float v = c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
  // LAB can name colours outside the RGB range; clamping keeps the cast within 0 to 255, and the
  // added 0.5 rounds to the nearest byte.
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

LAB LAB::from_rgb(RGB rgb) {
  const float r = linear(rgb.r);
  const float g = linear(rgb.g);
  const float b = linear(rgb.b);
  // Dividing x and z by the white point brings white to about 1 on each axis, so greys get a and b
  // near 0.
  const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
  const float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
  return LAB{116.0f * f(y) - 16.0f, 500.0f * (f(x) - f(y)), 200.0f * (f(y) - f(z))};
}

RGB LAB::to_rgb() const {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = a / 500.0f + fy;
  const float fz = fy - b / 200.0f;
  const float x = inverse_f(fx) * 0.95047f;
  const float y = inverse_f(fy);
  const float z = inverse_f(fz) * 1.08883f;
  const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
  const float g = -0.9692660f * x + 1.8760108f * y + 0.0415560f * z;
  const float bl = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
  return RGB{gamma_byte(r), gamma_byte(g), gamma_byte(bl)};
}

}  // namespace halvane::terminal::color
