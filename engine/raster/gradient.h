// Linear, radial and conic gradients: a device pixel maps to an offset, the
// offset to two stops and a fraction, and sixteen of those to colours.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/color.h"
#include "raster/transformation.h"

namespace halvane::raster::gradient {

struct Stop {
  color::Color color;
  float offset = 0;
};

struct StopPair {
  color::Color c0, c1;
  float t = 0;
};

// Stops in ascending offset order with finite offsets (the lookup relies on it).
struct StopList {
  std::vector<Stop> stops;
  StopPair search(float offset) const;
  // Offsets are clamped to 0..1 (a NaN offset is dropped); a stop at an
  // offset already present goes after the ones there.
  void add(float offset, const color::Color& color);
};

struct Gradient {
  enum class Kind : uint8_t { linear, radial, conic };
  Kind kind = Kind::linear;
  // Linear: start and end. Radial: inner and outer centres. Conic: centre in p0.
  Point p0, p1;
  double r0 = 0, r1 = 0;   // radial radii
  double angle = 0;        // conic start angle
  Transformation transformation;
  StopList stops;
  color::InterpolationMethod method;
  // Derived radial values.
  double cdx = 0, cdy = 0, dr = 0, min_dr = 0, a = 0, inv_a = 0;

  static Gradient linear(Point start, Point end);
  static Gradient radial(Point inner, double inner_radius, Point outer, double outer_radius);
  static Gradient conic(Point centre, double start_angle);

  float get_offset(int32_t x, int32_t y) const;
};

}  // namespace halvane::raster::gradient

namespace halvane::raster::compositor {
// Pixels (x + start + i, y) of a gradient for i below n, lanes from n on transparent.
RGBA16Vec gradient_to_rgba16(const gradient::Gradient& g, int32_t x, int32_t y, int32_t start, size_t n);
RGBAFloat::Vector gradient_to_float(const gradient::Gradient& g, int32_t x, int32_t y, int32_t start, size_t n);
}  // namespace halvane::raster::compositor
