// The floating-point form of the 28 operators, lane by lane in 32-bit floats.
#include <cmath>

#include "raster/compositor.h"

namespace halvane::raster::compositor {

namespace {

// One lane's premultiplied colour: red, green and blue in c, alpha in a.
struct Px {
  float c[3];
  float a;
};

// Lum with the nearest floats to 0.3, 0.59 and 0.11.
float lum(const float v[3]) { return 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2]; }
float min3(const float v[3]) { return std::fmin(v[0], std::fmin(v[1], v[2])); }
float max3(const float v[3]) { return std::fmax(v[0], std::fmax(v[1], v[2])); }

// Stretches y so that its smallest channel becomes 0 and its largest s: (0.2, 0.5, 0.8) with s =
// 0.3 gives (0, 0.15, 0.3). A grey has no range to divide by and gives zeros.
void set_sat(const float y[3], float s, float out[3]) {
  const float mn = min3(y);
  const float rg = max3(y) - mn;
  for (int c = 0; c < 3; ++c) out[c] = rg == 0 ? 0.0f : (y[c] - mn) * s / rg;
}

// Pulls the channels towards their luminance until they fit 0..top, which keeps the luminance:
// (1.2, 0.4, 0.4) with top 1 has luminance 0.64 and becomes about (1, 0.486, 0.486). For valid
// premultiplied input the spread between channels is at most top, so overshoot and undershoot do
// not occur together and one branch is enough.
void clip(float z[3], float top) {
  const float l = lum(z);
  const float n = min3(z);
  const float x = max3(z);
  if (x > top) {
    for (int c = 0; c < 3; ++c) z[c] = x - l == 0 ? 0.0f : l + (z[c] - l) * (top - l) / (x - l);
  } else if (n < 0) {
    for (int c = 0; c < 3; ++c) z[c] = l - n == 0 ? 0.0f : l + l * (z[c] - l) / (l - n);
  }
}

// T = sa * da * B(Cb, Cs) of a separable blend mode, from premultiplied values.
float blend_term(Operator op, float s, float sa, float d, float da) {
  switch (op) {
    case Operator::multiply: return s * d;
    case Operator::screen: return s * da + d * sa - s * d;
    // Overlay chooses its half by the backdrop, hard_light below by the source; the two formulas
    // are the same.
    case Operator::overlay: return 2 * d <= da ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s);
    case Operator::darken: return std::fmin(s * da, d * sa);
    case Operator::lighten: return std::fmax(s * da, d * sa);
    case Operator::color_dodge:
      // This test comes first, so a black backdrop stays black even under a full source. It also
      // covers da = 0, before d / da is formed.
      if (d == 0) return 0;
      // The divisor sa - s below would be 0 here.
      if (s == sa) return sa * da;
      return sa * da * std::fmin(1.0f, sa * (d / da) / (sa - s));
    case Operator::color_burn:
      // Zero source would divide by zero below: a full backdrop stays full, anything darker burns
      // to 0.
      if (s == 0) return d == da ? sa * da : 0.0f;
      // With da = 0 the quotient d / da is NaN; fmin then returns 1, so the term comes out as 0.
      return sa * da * (1 - std::fmin(1.0f, sa * (1 - d / da) / s));
    case Operator::hard_light: return 2 * s <= sa ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s);
    case Operator::soft_light: {
      // The backdrop's straight colour. run_one returns early for da = 0, so the division has a
      // nonzero divisor.
      const float m = d / da;
      if (2 * s <= sa) return d * (sa + (2 * s - sa) * (1 - m));
      if (4 * d <= da) {
        // Expands to 16m^3 - 12m^2 + 3m. At m = 1/4 this is 0.25, the same as sqrt(m) - m, so the
        // two branches meet without a step.
        const float p = 7 * m + (m - 1) * (4 * m * (4 * m + 1));
        return sa * d + da * (2 * s - sa) * p;
      }
      return sa * d + da * (2 * s - sa) * (std::sqrt(m) - m);
    }
    case Operator::difference: return s * da + d * sa - 2 * std::fmin(s * da, d * sa);
    case Operator::exclusion: return s * da + d * sa - 2 * s * d;
    default: return 0;
  }
}

// The non-separable modes' clipped T for all three channels.
void non_separable(Operator op, const Px& src, const Px& dst, float t[3]) {
  // All four modes build z at the scale sa * da, the weight of the overlap, so their terms add
  // directly to the premultiplied result.
  const float sa = src.a, da = dst.a;
  float z[3];
  switch (op) {
    case Operator::hue: {
      float y[3], x[3];
      // The scale of y does not matter here, as set_sat replaces its range with the backdrop's.
      for (int c = 0; c < 3; ++c) y[c] = sa * src.c[c];
      set_sat(y, sa * (max3(dst.c) - min3(dst.c)), x);
      // The luminance weights add up to 1, so adding one amount to all channels moves the
      // luminance by exactly that amount.
      const float shift = sa * lum(dst.c) - lum(x);
      for (int c = 0; c < 3; ++c) z[c] = x[c] + shift;
      break;
    }
    case Operator::saturation: {
      float y[3], x[3];
      for (int c = 0; c < 3; ++c) y[c] = sa * dst.c[c];
      set_sat(y, da * (max3(src.c) - min3(src.c)), x);
      const float shift = sa * lum(dst.c) - lum(x);
      for (int c = 0; c < 3; ++c) z[c] = x[c] + shift;
      break;
    }
    case Operator::color: {
      float y[3];
      for (int c = 0; c < 3; ++c) y[c] = da * src.c[c];
      const float shift = sa * lum(dst.c) - lum(y);
      for (int c = 0; c < 3; ++c) z[c] = y[c] + shift;
      break;
    }
    default: {  // luminosity
      float y[3];
      for (int c = 0; c < 3; ++c) y[c] = sa * dst.c[c];
      const float shift = da * lum(src.c) - lum(y);
      for (int c = 0; c < 3; ++c) z[c] = y[c] + shift;
      break;
    }
  }
  // Shifting can push channels out of range; sa * da is what full intensity amounts to at this
  // scale.
  clip(z, sa * da);
  for (int c = 0; c < 3; ++c) t[c] = z[c];
}

Px run_one(const Px& d, const Px& s, Operator op) {
  const float sa = s.a, da = d.a;
  // Starts as all zeros, which is already the result of clear.
  Px o{};
  auto each = [&](auto f) {
    for (int c = 0; c < 3; ++c) o.c[c] = f(s.c[c], d.c[c]);
  };
  switch (op) {
    case Operator::clear: return o;
    case Operator::src: return s;
    case Operator::dst: return d;
    case Operator::src_over: each([&](float x, float y) { return x + y * (1 - sa); }); o.a = sa + da - sa * da; return o;
    case Operator::dst_over: each([&](float x, float y) { return y + x * (1 - da); }); o.a = sa + da - sa * da; return o;
    case Operator::src_in: each([&](float x, float) { return x * da; }); o.a = sa * da; return o;
    case Operator::dst_in: each([&](float, float y) { return y * sa; }); o.a = da * sa; return o;
    case Operator::src_out: each([&](float x, float) { return x * (1 - da); }); o.a = sa * (1 - da); return o;
    case Operator::dst_out: each([&](float, float y) { return y * (1 - sa); }); o.a = da * (1 - sa); return o;
    // Alpha is sa * da + da * (1 - sa), which reduces to da; dst_atop reduces to sa in the same
    // way.
    case Operator::src_atop: each([&](float x, float y) { return x * da + y * (1 - sa); }); o.a = da; return o;
    case Operator::dst_atop: each([&](float x, float y) { return y * sa + x * (1 - da); }); o.a = sa; return o;
    case Operator::xor_:
      each([&](float x, float y) { return x * (1 - da) + y * (1 - sa); });
      o.a = sa + da - 2 * sa * da;
      return o;
    case Operator::plus:
      // Sums are capped at 1: 0.7 + 0.6 gives 1, not 1.3.
      each([&](float x, float y) { return std::fmin(x + y, 1.0f); });
      o.a = std::fmin(sa + da, 1.0f);
      return o;
    default: break;
  }
  // The blend modes from here on share the union alpha: 0.5 over 0.5 gives 0.75.
  o.a = sa + da - sa * da;
  switch (op) {
    // The general sum at the end, simplified: the (1 - da) and (1 - sa) parts cancel against s *
    // da and d * sa.
    case Operator::screen: each([&](float x, float y) { return x + y - x * y; }); return o;
    case Operator::difference:
      each([&](float x, float y) { return x + y - 2 * std::fmin(x * da, y * sa); });
      return o;
    case Operator::exclusion: each([&](float x, float y) { return x + y - 2 * x * y; }); return o;
    case Operator::soft_light:
      // An empty backdrop leaves the source unchanged; blend_term would compute 0 / 0.
      if (da == 0) {
        for (int c = 0; c < 3; ++c) o.c[c] = s.c[c];
        return o;
      }
      break;
    case Operator::hue:
    case Operator::saturation:
    case Operator::color:
    case Operator::luminosity: {
      float t[3];
      non_separable(op, s, d, t);
      each([&](float x, float y) { return x * (1 - da) + y * (1 - sa); });
      for (int c = 0; c < 3; ++c) o.c[c] += t[c];
      return o;
    }
    default: break;
  }
  // Source outside the backdrop, backdrop outside the source, then their overlap. For multiply
  // with s = 0.5, sa = 1, d = 0.25, da = 0.5 that is 0.25 + 0 + 0.125 = 0.375.
  for (int c = 0; c < 3; ++c)
    o.c[c] = s.c[c] * (1 - da) + d.c[c] * (1 - sa) + blend_term(op, s.c[c], sa, d.c[c], da);
  return o;
}

}  // namespace

RGBAFloat::Vector RGBAFloat::Vector::run_operator(const Vector& dst, const Vector& src, Operator op) {
  Vector out;
  for (size_t i = 0; i < kLanes; ++i) {
    const Px d{{dst.r[i], dst.g[i], dst.b[i]}, dst.a[i]};
    const Px s{{src.r[i], src.g[i], src.b[i]}, src.a[i]};
    const Px o = run_one(d, s, op);
    out.r[i] = o.c[0];
    out.g[i] = o.c[1];
    out.b[i] = o.c[2];
    out.a[i] = o.a;
  }
  return out;
}

// Integer lanes are 16 bits wide with 255 as full intensity, so larger values become floats above
// 1.
RGBAFloat::Vector RGBAFloat::Vector::from_int(const RGBA16Vec& v) {
  Vector out;
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < kLanes; ++i) out.plane(c)[i] = static_cast<float>(v.plane(c)[i]) / 255.0f;
  return out;
}

RGBA16Vec RGBAFloat::Vector::to_int() const {
  RGBA16Vec out;
  for (int c = 0; c < 4; ++c)
    for (size_t i = 0; i < kLanes; ++i) {
      // Halves round away from zero: 0.5 gives 127.5 and then 128. Values made by from_int come
      // back unchanged.
      const float x = std::round(plane(c)[i] * 255.0f);
      // Negatives and NaN give 0; the top saturates rather than wrapping.
      out.plane(c)[i] = !(x > 0) ? 0 : x >= 65535.0f ? 65535 : static_cast<uint16_t>(x);
    }
  return out;
}

}  // namespace halvane::raster::compositor
