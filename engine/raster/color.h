// Colours in linear RGB, gamma-encoded sRGB and HSL, straight alpha, and their
// sixteen-lane planar forms.
#pragma once

#include <cstdint>

#include "raster/compositor.h"

namespace halvane::raster {

namespace color {

enum class Space : uint8_t { linear, srgb, hsl };

// Three components (r, g, b or h, s, l) then alpha; the space is the tag.
struct Color {
  float c0 = 0, c1 = 0, c2 = 0, alpha = 0;
  Space space = Space::linear;

  struct Spec;
  static Color init(const Spec& spec);
};

struct Color::Spec {
  enum class Form : uint8_t { rgb, rgba, srgb, srgba, hsl, hsla, color };
  Form form = Form::rgb;
  float v0 = 0, v1 = 0, v2 = 0, alpha = 1;
  Color color;  // for Form::color

  static Spec rgb(float r, float g, float b) { return {Form::rgb, r, g, b, 1, {}}; }
  static Spec rgba(float r, float g, float b, float a) { return {Form::rgba, r, g, b, a, {}}; }
  static Spec srgb(float r, float g, float b) { return {Form::srgb, r, g, b, 1, {}}; }
  static Spec srgba(float r, float g, float b, float a) { return {Form::srgba, r, g, b, a, {}}; }
  static Spec hsl(float h, float s, float l) { return {Form::hsl, h, s, l, 1, {}}; }
  static Spec hsla(float h, float s, float l, float a) { return {Form::hsla, h, s, l, a, {}}; }
  static Spec of(Color c) { return {Form::color, 0, 0, 0, 1, c}; }
};

// The single-precision 2.2 and its single-precision reciprocal.
inline constexpr float kGamma = 2.2f;
float inverse_gamma();

struct LinearRGB {
  float r = 0, g = 0, b = 0, alpha = 0;
  static LinearRGB from_color(const Color& c);
};

// The HSL-to-RGB formula of CSS Color 4, its result taken as linear light.
LinearRGB hsl_to_rgb(float h, float s, float l, float alpha);

enum class InterpolationSpace : uint8_t { linear, srgb, hsl };
enum class HueMethod : uint8_t { shorter, longer, increasing, decreasing };
struct InterpolationMethod {
  InterpolationSpace space = InterpolationSpace::linear;
  HueMethod hue = HueMethod::shorter;
};

}  // namespace color

namespace color_vector {

using compositor::kLanes;

// Four planes of sixteen floats: r, g, b, alpha (or h, s, l, alpha).
struct Planes {
  float p0[kLanes] = {}, p1[kLanes] = {}, p2[kLanes] = {}, alpha[kLanes] = {};
};

Planes linear_from_color_vec(const color::Color (&colors)[kLanes]);
Planes srgb_from_color_vec(const color::Color (&colors)[kLanes]);
Planes hsl_from_color_vec(const color::Color (&colors)[kLanes]);

// Sixteen pairs mixed at their fractions: straight linear floats, or encoded
// premultiplied 8-bit values.
compositor::RGBAFloat::Vector interpolate_vec(color::InterpolationMethod method, const color::Color (&c0)[kLanes],
                                              const color::Color (&c1)[kLanes], const float (&t)[kLanes]);
compositor::RGBA16Vec interpolate_encode_vec(color::InterpolationMethod method, const color::Color (&c0)[kLanes],
                                             const color::Color (&c1)[kLanes], const float (&t)[kLanes]);

// Straight floats to premultiplied 8-bit lanes, as integer compositing takes them.
compositor::RGBA16Vec encode(const compositor::RGBAFloat::Vector& v);

}  // namespace color_vector

}  // namespace halvane::raster
