/*
 * Checks colour construction, the conversions into linear light, encoded RGB and HSL, and the
 * interpolation and encoding built on them. The interpolation tests mostly go through mix, which
 * fills every lane alike so that lane 0 can speak for the vector. Hue results come back as linear
 * RGB, so hue_of converts them to HSL again before they are compared. Tolerances are used where
 * pow or the hue arithmetic rounds, exact equality where values are clamped or encoded.
 */
#include "raster/color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::raster::color {
namespace {

using color_vector::kLanes;

TEST(Color, NormalisesHuesAndClampsChannels) {
  const float hues[][2] = {{-30, 330}, {370, 10}, {720, 0}, {-360, 0}, {360, 360}, {45, 45}};
  for (const auto& h : hues) EXPECT_FLOAT_EQ(Color::init(Color::Spec::hsl(h[0], 0.5f, 0.5f)).c0, h[1]) << h[0];
  // One channel lies above the range, one below and one is NaN, which the clamp turns into 1.
  const Color c = Color::init(Color::Spec::rgba(1.5f, -0.2f, NAN, 2));
  EXPECT_EQ(c.c0, 1.0f);
  EXPECT_EQ(c.c1, 0.0f);
  EXPECT_EQ(c.c2, 1.0f);
  EXPECT_EQ(c.alpha, 1.0f);
  EXPECT_EQ(c.space, Space::linear);
  // Spec::of hands a colour through as it is, so 2.0 and an alpha of 3.0 must survive.
  const Color raw{2.0f, -1.0f, 0.5f, 3.0f, Space::srgb};
  const Color same = Color::init(Color::Spec::of(raw));
  EXPECT_EQ(same.c0, 2.0f);
  EXPECT_EQ(same.alpha, 3.0f);
  // A NaN hue is kept, unlike a NaN channel.
  EXPECT_TRUE(std::isnan(Color::init(Color::Spec::hsl(NAN, 1, 1)).c0));
}

TEST(Color, ToLinearLight) {
  // 0.5 raised to 2.2 is about 0.21764.
  EXPECT_NEAR(LinearRGB::from_color(Color::init(Color::Spec::srgb(0.5f, 0.5f, 0.5f))).r, 0.21764, 1e-5);
  // The three primaries each put a different channel on top. The last row has saturation 0, so
  // every channel must equal the lightness whatever the hue.
  struct Case {
    float h, s, l, r, g, b;
  } cases[] = {{0, 1, 0.5f, 1, 0, 0}, {120, 1, 0.5f, 0, 1, 0}, {240, 1, 0.5f, 0, 0, 1}, {77, 0, 0.3f, 0.3f, 0.3f, 0.3f}};
  for (const auto& c : cases) {
    const LinearRGB rgb = LinearRGB::from_color(Color::init(Color::Spec::hsl(c.h, c.s, c.l)));
    EXPECT_FLOAT_EQ(rgb.r, c.r) << c.h;
    EXPECT_FLOAT_EQ(rgb.g, c.g) << c.h;
    EXPECT_FLOAT_EQ(rgb.b, c.b) << c.h;
  }
}

TEST(ColorVector, MixedSpacesConvertLaneByLane) {
  Color in[kLanes];
  // The lanes from 6 on stay white; the loop over the expected rows reads only the first six.
  for (size_t i = 0; i < kLanes; ++i) in[i] = Color::init(Color::Spec::rgb(1, 1, 1));
  in[0] = Color::init(Color::Spec::rgb(1, 1, 1));
  in[1] = Color::init(Color::Spec::rgb(0.2f, 0.2f, 0.2f));
  in[2] = Color::init(Color::Spec::rgb(1, 1, 0));
  in[3] = Color::init(Color::Spec::rgb(1, 0, 1));
  in[4] = Color::init(Color::Spec::srgb(0.5f, 0.5f, 0.5f));
  in[5] = Color::init(Color::Spec::hsla(200, 0.4f, 0.6f, 0.5f));
  const auto hsl = color_vector::hsl_from_color_vec(in);
  // Magenta in lane 3 takes the negative-quotient path to 300. Lane 4 is an encoded 0.5, and its
  // lightness is 0.21764 because HSL is computed from linear light. Lane 5 is already HSL and
  // comes back as given.
  const float expected[][3] = {{0, 0, 1}, {0, 0, 0.2f}, {60, 1, 0.5f}, {300, 1, 0.5f}, {0, 0, 0.21764f}, {200, 0.4f, 0.6f}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_NEAR(hsl.p0[i], expected[i][0], 1e-4) << i;
    EXPECT_NEAR(hsl.p1[i], expected[i][1], 1e-4) << i;
    EXPECT_NEAR(hsl.p2[i], expected[i][2], 1e-4) << i;
  }
  EXPECT_FLOAT_EQ(hsl.alpha[5], 0.5f);
  const auto srgb = color_vector::srgb_from_color_vec(in);
  Color half[kLanes];
  for (auto& c : half) c = Color::init(Color::Spec::rgb(0.5f, 0.5f, 0.5f));
  EXPECT_NEAR(color_vector::srgb_from_color_vec(half).p0[0], 0.72974, 1e-5);
  EXPECT_FLOAT_EQ(srgb.p0[4], 0.5f);  // sRGB is copied
}

// Interpolation: c0, c1 and t the same in every lane.
compositor::RGBAFloat::Vector mix(InterpolationMethod m, Color a, Color b, float t) {
  Color c0[kLanes], c1[kLanes];
  float ts[kLanes];
  for (size_t i = 0; i < kLanes; ++i) c0[i] = a, c1[i] = b, ts[i] = t;
  return color_vector::interpolate_vec(m, c0, c1, ts);
}

// Uses lane 0 alone. A grey result would report hue 0, so callers need saturated colours for the
// answer to mean anything.
float hue_of(const compositor::RGBAFloat::Vector& v) {
  Color c[kLanes];
  for (auto& x : c) x = Color{v.r[0], v.g[0], v.b[0], v.a[0], Space::linear};
  return color_vector::hsl_from_color_vec(c).p0[0];
}

TEST(Interpolation, PremultipliedMixing) {
  const Color red = Color::init(Color::Spec::rgb(1, 0, 0));
  const Color clear = Color::init(Color::Spec::rgba(0, 0, 0, 0));
  const auto v = mix({InterpolationSpace::linear, HueMethod::shorter}, red, clear, 0.5f);
  // Red stays at full strength while alpha halves, because the transparent end has no weight in
  // the colour.
  EXPECT_FLOAT_EQ(v.r[0], 1.0f);
  EXPECT_FLOAT_EQ(v.a[0], 0.5f);
  Color c0[kLanes], c1[kLanes];
  float t[kLanes];
  for (size_t i = 0; i < kLanes; ++i) c0[i] = red, c1[i] = clear, t[i] = 0.5f;
  const auto e = color_vector::interpolate_encode_vec({InterpolationSpace::linear, HueMethod::shorter}, c0, c1, t);
  // Alpha 0.5 rounds to 128, and red becomes 255 * 128 / 255 = 128.
  EXPECT_EQ(e.lane(0), (compositor::RGBA16{128, 0, 0, 128}));
  // With both ends clear the mixed alpha is 0. A NaN from dividing by it would make the sum differ
  // from 0 and fail.
  for (auto space : {InterpolationSpace::linear, InterpolationSpace::srgb, InterpolationSpace::hsl}) {
    const auto z = mix({space, HueMethod::longer}, clear, clear, 0.3f);
    EXPECT_EQ(z.r[0] + z.g[0] + z.b[0] + z.a[0], 0.0f);
  }
  const Color black = Color::init(Color::Spec::rgb(0, 0, 0)), white = Color::init(Color::Spec::rgb(1, 1, 1));
  // The encoded midpoint 0.5 decodes to about 0.2176, whereas mixing in linear light gives 0.5
  // itself.
  EXPECT_NEAR(mix({InterpolationSpace::srgb, HueMethod::shorter}, black, white, 0.5f).r[0], 0.2176, 1e-4);
  EXPECT_NEAR(mix({InterpolationSpace::linear, HueMethod::shorter}, black, white, 0.5f).r[0], 0.5, 1e-6);
}

TEST(Interpolation, HueMethods) {
  auto hsl = [](float h) { return Color::init(Color::Spec::hsl(h, 1, 0.5f)); };
  // The rows cross the 0/360 seam or take the long way round. Longer from 10 to 30 covers -340
  // degrees, so halfway is 10 - 170 = -160, that is 200. Longer between equal hues makes a full
  // turn, and at 0.3 gives 100 + 108 = 208.
  struct Case {
    HueMethod method;
    float h0, h1, expected;
  } cases[] = {{HueMethod::shorter, 350, 10, 0},     {HueMethod::longer, 10, 30, 200},
               {HueMethod::increasing, 300, 60, 0},  {HueMethod::decreasing, 60, 300, 0},
               {HueMethod::shorter, 10, 30, 20},     {HueMethod::longer, 100, 100, 208}};
  for (const auto& c : cases) {
    const float t = c.method == HueMethod::longer && c.h0 == c.h1 ? 0.3f : 0.5f;
    const float h = hue_of(mix({InterpolationSpace::hsl, c.method}, hsl(c.h0), hsl(c.h1), t));
    // Distance around the circle: a result of 359.99 against an expected 0 gives 0.01, not 359.99.
    const float d = std::fabs(std::fmod(h - c.expected + 540.0f, 360.0f) - 180.0f);
    EXPECT_LT(d, 0.05f) << int(c.method) << " " << c.h0 << "->" << c.h1 << " gave " << h;
  }
}

TEST(Interpolation, EncodingRoundsThenPremultiplies) {
  compositor::RGBAFloat::Vector v;
  // Red 1 and green 0.5 encode to 255 and 128 before alpha is applied. Times 128 / 255 they become
  // 128 and 64, the latter truncated from 64.25.
  v.r[0] = 1.0f, v.g[0] = 0.5f, v.a[0] = 0.5f;
  const auto e = color_vector::encode(v);
  EXPECT_EQ(e.a[0], 128);
  EXPECT_EQ(e.r[0], 128);
  EXPECT_EQ(e.g[0], 64);
}

}  // namespace
}  // namespace halvane::raster::color
