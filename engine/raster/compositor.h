// Compositing: the 28 operators, the integer and float pixel vectors they
// work on, and the conversions between surface strides and those vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/surface.h"

namespace halvane::raster::compositor {

// Porter-Duff operators (0 to 12), then the blend modes in the standard order.
enum class Operator : uint8_t {
  clear, src, dst, src_over, dst_over, src_in, dst_in, src_out, dst_out, src_atop, dst_atop, xor_,
  plus, multiply, screen, overlay, darken, lighten, color_dodge, color_burn, hard_light, soft_light,
  difference, exclusion, hue, saturation, color, luminosity,
};
inline constexpr int kOperatorCount = 28;
const char* operator_name(Operator op);

// The seven operators that exist only in floating point.
bool needs_float(Operator op);

enum class Precision : uint8_t { integer, floating };

// One premultiplied pixel, 8-bit values held in 16-bit fields.
struct RGBA16 {
  uint16_t r = 0, g = 0, b = 0, a = 0;
  static RGBA16 run_operator(RGBA16 dst, RGBA16 src, Operator op);
  bool operator==(const RGBA16&) const = default;
};

inline constexpr size_t kLanes = 16;

// Sixteen premultiplied pixels, channel by channel.
struct RGBA16Vec {
  alignas(32) uint16_t r[kLanes] = {};
  alignas(32) uint16_t g[kLanes] = {};
  alignas(32) uint16_t b[kLanes] = {};
  alignas(32) uint16_t a[kLanes] = {};

  uint16_t* plane(int c) { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; }
  const uint16_t* plane(int c) const { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; }
  RGBA16 lane(size_t i) const { return RGBA16{r[i], g[i], b[i], a[i]}; }
  void set_lane(size_t i, RGBA16 p) { r[i] = p.r, g[i] = p.g, b[i] = p.b, a[i] = p.a; }
  static RGBA16Vec splat(RGBA16 p);
  bool operator==(const RGBA16Vec&) const = default;

  // Vectorised where the machine allows it; the same bytes as the scalar forms.
  static RGBA16Vec run_operator(const RGBA16Vec& dst, const RGBA16Vec& src, Operator op);
  // `count` pixels (1 to 16) from pixel `offset` of the stride; other lanes 0.
  static RGBA16Vec from_stride(const Stride& stride, size_t offset, size_t count = kLanes);
  // Writes the first `count` lanes to the pixels from `offset`, touching no others.
  void to_stride(const Stride& stride, size_t offset, size_t count = kLanes) const;
};

// The read rule of a pixel's format as one premultiplied integer pixel.
RGBA16 read_pixel(Pixel pixel);

struct RGBAFloat {
  // Sixteen premultiplied pixels in 32-bit floats, 1 standing for 255.
  struct Vector {
    float r[kLanes] = {};
    float g[kLanes] = {};
    float b[kLanes] = {};
    float a[kLanes] = {};
    float* plane(int c) { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; }
    const float* plane(int c) const { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; }

    static Vector run_operator(const Vector& dst, const Vector& src, Operator op);
    static Vector from_int(const RGBA16Vec& v);  // v / 255, an IEEE division
    RGBA16Vec to_int() const;                    // round(x * 255), halves away from 0, negatives 0
  };
};

// The plain per-lane loops, for machines without vectors and to check the vector forms.
namespace scalar {
RGBA16Vec run_operator(const RGBA16Vec& dst, const RGBA16Vec& src, Operator op);
RGBA16Vec from_stride(const Stride& stride, size_t offset, size_t count);
void to_stride(const RGBA16Vec& v, const Stride& stride, size_t offset, size_t count);
}  // namespace scalar

}  // namespace halvane::raster::compositor
