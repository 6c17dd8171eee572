/*
 * Builds tagged colours, converts them between linear light, gamma-encoded RGB and HSL, and mixes
 * sixteen pairs of them at once. LinearRGB::from_color is the hub: a lane that is not yet in the
 * wanted space goes through linear light first. interpolate_vec converts both ends into the mixing
 * space, weights them by alpha, and hands back straight linear floats whichever space was used.
 * encode then turns those floats into premultiplied 8-bit lanes. Nothing here keeps state between
 * calls.
 */
#include "raster/color.h"

#include <bit>
#include <cmath>

namespace halvane::raster {

namespace color {

namespace {

// The order of the calls decides what NaN becomes: fmin(NaN, 1) gives 1, so a NaN channel ends up
// as 1, not 0.
float clamp01(float v) { return std::fmax(std::fmin(v, 1.0f), 0.0f); }

float normalise_hue(float h) {
  if (h >= 0 && h <= 360) return h;  // 360 stays 360, NaN stays NaN
  const float m = std::fmod(h, 360.0f);
  if (h > 360) return m;
  // The second fmod matters for whole negative turns: -360 leaves a remainder of zero, adding 360
  // gives 360, and only the last step brings it to 0. A hue of -30 becomes 330.
  return std::fmod(m + 360.0f, 360.0f);
}

}  // namespace

// Spelling out the bits fixes the exact float, with no division or decimal literal left to be
// rounded.
float inverse_gamma() { return std::bit_cast<float>(0x3EE8BA2Eu); }

Color Color::init(const Spec& spec) {
  using Form = Spec::Form;
  switch (spec.form) {
    case Form::rgb:
    case Form::srgb:
    case Form::rgba:
    case Form::srgba: {
      const bool has_alpha = spec.form == Form::rgba || spec.form == Form::srgba;
      const Space space = (spec.form == Form::rgb || spec.form == Form::rgba) ? Space::linear : Space::srgb;
      // The forms without alpha come out opaque whatever spec.alpha holds.
      return Color{clamp01(spec.v0), clamp01(spec.v1), clamp01(spec.v2), has_alpha ? clamp01(spec.alpha) : 1.0f,
                   space};
    }
    case Form::hsl:
    case Form::hsla:
      return Color{normalise_hue(spec.v0), clamp01(spec.v1), clamp01(spec.v2),
                   spec.form == Form::hsla ? clamp01(spec.alpha) : 1.0f, Space::hsl};
    // A ready-made colour passes through unclamped, so components outside 0 to 1 can reach the
    // conversions below.
    case Form::color: return spec.color;
  }
  return Color{};
}

// Hue is counted in twelfths of a turn, and each channel reads the same clipped ramp at its own
// offset. For h 120, s 1, l 0.5, hh is 4 and a is 0.5: red has k 4 and gives 0, green has k 0 and
// gives 1, blue has k 8 and gives 0. A hue of 360 folds to 0 here.
LinearRGB hsl_to_rgb(float h, float s, float l, float alpha) {
  float hh = std::fmod(h, 360.0f);
  if (hh < 0) hh += 360.0f;
  hh /= 30.0f;
  const float a = s * std::fmin(l, 1 - l);
  auto channel = [&](float n) {
    const float k = std::fmod(n + hh, 12.0f);
    return l - a * std::fmax(std::fmin(std::fmin(k - 3, 1.0f), 9 - k), -1.0f);
  };
  return LinearRGB{channel(0), channel(8), channel(4), alpha};
}

LinearRGB LinearRGB::from_color(const Color& c) {
  switch (c.space) {
    case Space::linear: return {c.c0, c.c1, c.c2, c.alpha};
    case Space::srgb:
      return {std::pow(c.c0, kGamma), std::pow(c.c1, kGamma), std::pow(c.c2, kGamma), c.alpha};
    case Space::hsl: return hsl_to_rgb(c.c0, c.c1, c.c2, c.alpha);
  }
  return {};
}

}  // namespace color

namespace color_vector {

using color::Color;
using color::LinearRGB;
using color::Space;

Planes linear_from_color_vec(const Color (&colors)[kLanes]) {
  Planes p;
  for (size_t i = 0; i < kLanes; ++i) {
    const LinearRGB c = LinearRGB::from_color(colors[i]);
    p.p0[i] = c.r, p.p1[i] = c.g, p.p2[i] = c.b, p.alpha[i] = c.alpha;
  }
  return p;
}

Planes srgb_from_color_vec(const Color (&colors)[kLanes]) {
  Planes p;
  const float e = color::inverse_gamma();
  for (size_t i = 0; i < kLanes; ++i) {
    const Color& c = colors[i];
    // Lanes already encoded are copied bit for bit, sparing them the rounding of two pow calls.
    if (c.space == Space::srgb) {
      p.p0[i] = c.c0, p.p1[i] = c.c1, p.p2[i] = c.c2;
    } else {
      const LinearRGB l = LinearRGB::from_color(c);
      p.p0[i] = std::pow(l.r, e), p.p1[i] = std::pow(l.g, e), p.p2[i] = std::pow(l.b, e);
    }
    p.alpha[i] = c.alpha;
  }
  return p;
}

Planes hsl_from_color_vec(const Color (&colors)[kLanes]) {
  Planes p;
  for (size_t i = 0; i < kLanes; ++i) {
    const Color& c = colors[i];
    // An HSL lane keeps its own hue and saturation. A trip through RGB would lose the hue of a
    // grey and both values of black.
    if (c.space == Space::hsl) {
      p.p0[i] = c.c0, p.p1[i] = c.c1, p.p2[i] = c.c2, p.alpha[i] = c.alpha;
      continue;
    }
    const LinearRGB l = LinearRGB::from_color(c);
    const float mx = std::fmax(l.r, std::fmax(l.g, l.b));
    const float mn = std::fmin(l.r, std::fmin(l.g, l.b));
    const float light = (mn + mx) * 0.5f;
    // Black and white would divide by zero here, so their saturation is set to 0.
    float s = (light == 0 || light == 1) ? 0.0f : (mx - light) / std::fmin(light, 1 - light);
    const float d = mx - mn;
    float h = 0;
    if (d == 0) {
      h = 0;
    } else if (mx == l.r) {
      const float q = (l.g - l.b) / d;
      // The extra fmod steps lift a negative quotient into 0 to 6: magenta (1, 0, 1) has q -1,
      // which becomes 5 and a hue of 300.
      h = 60 * (q >= 0 ? std::fmod(q, 6.0f) : std::fmod(std::fmod(q, 6.0f) + 6, 6.0f));
    } else if (mx == l.g) {
      h = 60 * ((l.b - l.r) / d + 2);
    } else if (mx == l.b) {
      h = 60 * ((l.r - l.g) / d + 4);
    }
    // Only a lightness outside 0 to 1 makes s negative, which unclamped colours can cause. The
    // same colour is then expressed with a positive saturation and the opposite hue, so 300
    // becomes 120.
    if (s < 0) {
      h += 180;
      if (h >= 360) h -= 360;
      s = std::fabs(s);
    }
    p.p0[i] = h, p.p1[i] = s, p.p2[i] = light, p.alpha[i] = l.alpha;
  }
  return p;
}

namespace {

float unpremultiply(float x, float a) { return a == 0 ? 0.0f : x / a; }

// Mixing weights each channel by its alpha and divides by the mixed alpha afterwards. Halfway from
// opaque red to transparent black, red is 0.5 / 0.5 = 1 at alpha 0.5, so the clear end does not
// darken it. Where the mixed alpha is 0, the channels are 0 instead of NaN.
void mix_rgb(const Planes& a, const Planes& b, const float (&t)[kLanes], compositor::RGBAFloat::Vector& out) {
  for (size_t i = 0; i < kLanes; ++i) {
    const float a0 = a.alpha[i], a1 = b.alpha[i];
    const float A = a0 + t[i] * (a1 - a0);
    const float* pa[3] = {a.p0, a.p1, a.p2};
    const float* pb[3] = {b.p0, b.p1, b.p2};
    for (int c = 0; c < 3; ++c) {
      const float x0 = pa[c][i] * a0, x1 = pb[c][i] * a1;
      out.plane(c)[i] = unpremultiply(x0 + t[i] * (x1 - x0), A);
    }
    out.a[i] = A;
  }
}

}  // namespace

compositor::RGBAFloat::Vector interpolate_vec(color::InterpolationMethod method, const Color (&c0)[kLanes],
                                              const Color (&c1)[kLanes], const float (&t)[kLanes]) {
  compositor::RGBAFloat::Vector out;
  switch (method.space) {
    case color::InterpolationSpace::linear:
      mix_rgb(linear_from_color_vec(c0), linear_from_color_vec(c1), t, out);
      return out;
    case color::InterpolationSpace::srgb:
      mix_rgb(srgb_from_color_vec(c0), srgb_from_color_vec(c1), t, out);
      // Decoding has to follow the division by alpha inside mix_rgb, since pow is not linear.
      // Alpha itself carries no gamma.
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < kLanes; ++i) out.plane(c)[i] = std::pow(out.plane(c)[i], color::kGamma);
      return out;
    case color::InterpolationSpace::hsl: break;
  }
  const Planes a = hsl_from_color_vec(c0);
  const Planes b = hsl_from_color_vec(c1);
  for (size_t i = 0; i < kLanes; ++i) {
    const float h0 = a.p0[i];
    float f0 = h0, f1 = b.p0[i];
    const float D = f1 - f0;
    switch (method.hue) {
      case color::HueMethod::shorter:
        if (D > 180) f0 += 360;
        else if (D < -180) f1 += 360;
        break;
      case color::HueMethod::longer:
        // Equal hues fall in the second branch and make a full turn: 100 to 100 at 0.3 gives 208.
        if (D > 0 && D < 180) f0 += 360;
        else if (D > -180 && D <= 0) f1 += 360;
        break;
      case color::HueMethod::increasing:
        if (f1 < f0) f1 += 360;
        break;
      case color::HueMethod::decreasing:
        if (f0 < f1) f0 += 360;
        break;
    }
    // Only the difference of the adjusted ends counts, so starting from h0 is right even when f0
    // was raised by 360. For shorter from 10 to 350, f0 becomes 370, the difference is -20, and
    // halfway H is 0; at t 1 it is -10, folded to 350 below.
    const float H = h0 + t[i] * (f1 - f0);
    const float m = std::fmod(H, 360.0f);
    const float hue = H < 0 ? std::fmod(m + 360.0f, 360.0f) : m;
    const float a0 = a.alpha[i], a1 = b.alpha[i];
    const float A = a0 + t[i] * (a1 - a0);
    const float s0 = a.p1[i] * a0, s1 = b.p1[i] * a1;
    const float l0 = a.p2[i] * a0, l1 = b.p2[i] * a1;
    const float s = unpremultiply(s0 + t[i] * (s1 - s0), A);
    const float l = unpremultiply(l0 + t[i] * (l1 - l0), A);
    const LinearRGB rgb = color::hsl_to_rgb(hue, s, l, A);
    out.r[i] = rgb.r, out.g[i] = rgb.g, out.b[i] = rgb.b, out.a[i] = A;
  }
  return out;
}

compositor::RGBA16Vec encode(const compositor::RGBAFloat::Vector& v) {
  compositor::RGBA16Vec out;
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < kLanes; ++i) {
      const float x = std::round(v.plane(c)[i] * 255.0f);
      // The negated test sends NaN as well as negatives to 0, before a cast that would be
      // undefined for them.
      out.plane(c)[i] = !(x > 0) ? 0 : x >= 255.0f ? 255 : static_cast<uint16_t>(x);
    }
  for (size_t i = 0; i < kLanes; ++i) {
    // Colour is scaled by the alpha already rounded to 8 bits, and the division truncates: 128 *
    // 128 / 255 gives 64. Since alpha is at most 255, no channel ends above it.
    const uint32_t a = out.a[i];
    out.r[i] = static_cast<uint16_t>(out.r[i] * a / 255);
    out.g[i] = static_cast<uint16_t>(out.g[i] * a / 255);
    out.b[i] = static_cast<uint16_t>(out.b[i] * a / 255);
  }
  return out;
}

compositor::RGBA16Vec interpolate_encode_vec(color::InterpolationMethod method, const Color (&c0)[kLanes],
                                             const Color (&c1)[kLanes], const float (&t)[kLanes]) {
  return encode(interpolate_vec(method, c0, c1, t));
}

}  // namespace color_vector

}  // namespace halvane::raster
