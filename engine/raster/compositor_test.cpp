/*
 * Checks the pixel operators in three forms: a single integer pixel, an integer vector and a float
 * vector. Fixed cases pin exact results, including where each formula drops a remainder, and
 * random pixels from seeded generators compare the vector form with the scalar one. A grid of
 * valid pixels then bounds how far the float form may drift from the integer form, skipping
 * operators for which needs_float holds. The last tests take float formulas at zero alpha and at
 * the clamps, and pin the rounding back to integers.
 */
#include "raster/compositor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace halvane::raster::compositor {
namespace {

// For src_over the red is 40 + 10 * 55 / 255 = 40 + 2, but alpha is 200 + 100 - 200 * 100 / 255 =
// 300 - 78 = 222; adding 100 * 55 / 255 = 21 to 200 would give 221.
struct Row {
  Operator op;
  RGBA16 expected;
};

// destination (10, 20, 30, 100) with source (40, 50, 60, 200), worked out by
// hand from the integer formulas.
const Row kReference[] = {
    {Operator::clear, {0, 0, 0, 0}},           {Operator::src, {40, 50, 60, 200}},
    {Operator::dst, {10, 20, 30, 100}},        {Operator::src_over, {42, 54, 66, 222}},
    {Operator::dst_over, {34, 50, 66, 222}},   {Operator::src_in, {15, 19, 23, 78}},
    {Operator::dst_in, {7, 15, 23, 78}},       {Operator::src_out, {24, 30, 36, 121}},
    {Operator::dst_out, {2, 4, 6, 21}},        {Operator::src_atop, {17, 23, 29, 100}},
    {Operator::dst_atop, {31, 45, 59, 200}},   {Operator::xor_, {26, 34, 42, 142}},
    {Operator::plus, {50, 70, 90, 255}},       {Operator::multiply, {27, 37, 49, 222}},
    {Operator::screen, {49, 67, 83, 222}},     {Operator::overlay, {29, 41, 56, 222}},
    {Operator::darken, {33, 49, 65, 222}},     {Operator::lighten, {41, 53, 65, 222}},
    {Operator::color_dodge, {0, 0, 0, 0}},     {Operator::color_burn, {0, 0, 0, 0}},
    {Operator::hard_light, {29, 41, 56, 222}}, {Operator::soft_light, {0, 0, 0, 0}},
    {Operator::difference, {36, 40, 44, 222}}, {Operator::exclusion, {46, 62, 74, 222}},
    {Operator::hue, {0, 0, 0, 0}},             {Operator::saturation, {0, 0, 0, 0}},
    {Operator::color, {0, 0, 0, 0}},           {Operator::luminosity, {0, 0, 0, 0}},
};

std::string show(RGBA16 p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
         std::to_string(p.a) + ")";
}

TEST(IntegerOperators, ReferencePairTable) {
  // An operator added without a row stops the build. Only the counts are compared, so a repeated
  // row could hide a missing one.
  static_assert(std::size(kReference) == kOperatorCount);
  const RGBA16 dst{10, 20, 30, 100}, src{40, 50, 60, 200};
  for (const Row& row : kReference) {
    const RGBA16 one = RGBA16::run_operator(dst, src, row.op);
    EXPECT_EQ(one, row.expected) << operator_name(row.op) << " gave " << show(one);
    const RGBA16Vec v = RGBA16Vec::run_operator(RGBA16Vec::splat(dst), RGBA16Vec::splat(src), row.op);
    // Every lane holds the same pair, so one lane taken from the middle stands for the rest.
    EXPECT_EQ(v.lane(7), row.expected) << operator_name(row.op) << " (vector)";
  }
}

// The cases tell apart formulas that differ only in where they divide. For xor_, 128 * 127 / 255
// drops to 63 twice and gives 126, where one division of the sum gives 127. Overlay with 2 * 50
// equal to the alpha of 100 takes the multiply half, 78 + 121 = 199; with 51 the other half gives
// 100 - 21 + 121 = 200. The hard_light cases swap the two pixels.
TEST(IntegerOperators, DivisionDropsRemaindersTermByTerm) {
  struct Case {
    Operator op;
    RGBA16 dst, src, expected;
  } cases[] = {
      {Operator::xor_, {128, 128, 128, 128}, {128, 128, 128, 128}, {126, 126, 126, 126}},
      {Operator::screen, {128, 128, 128, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}},
      {Operator::src_in, {0, 0, 0, 254}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {Operator::overlay, {50, 50, 50, 100}, {200, 200, 200, 255}, {199, 199, 199, 255}},
      {Operator::overlay, {51, 51, 51, 100}, {200, 200, 200, 255}, {200, 200, 200, 255}},
      {Operator::hard_light, {200, 200, 200, 255}, {50, 50, 50, 100}, {199, 199, 199, 255}},
      {Operator::hard_light, {200, 200, 200, 255}, {51, 51, 51, 100}, {200, 200, 200, 255}},
      {Operator::plus, {100, 100, 100, 100}, {200, 200, 200, 200}, {255, 255, 255, 255}},
      {Operator::src_over, {48, 76, 75, 184}, {75, 8, 53, 125}, {99, 46, 91, 219}},
  };
  for (const auto& c : cases) EXPECT_EQ(RGBA16::run_operator(c.dst, c.src, c.op), c.expected) << operator_name(c.op);
}

// Random valid premultiplied pixels.
RGBA16 random_pixel(std::mt19937& rng) {
  const uint16_t a = rng() % 256;
  // A draw from 0 to a keeps the channel within alpha, as premultiplied colour requires.
  auto c = [&] { return static_cast<uint16_t>(a == 0 ? 0 : rng() % (a + 1)); };
  return RGBA16{c(), c(), c(), a};
}

TEST(IntegerOperators, VectorEqualsScalarAndKeepsTheInvariant) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(52);
  for (int round = 0; round < 400; ++round) {
    RGBA16Vec d, s;
    for (size_t i = 0; i < kLanes; ++i) d.set_lane(i, random_pixel(rng)), s.set_lane(i, random_pixel(rng));
    // Edges: opaque, transparent and boundary pixels in some lanes.
    d.set_lane(0, {255, 255, 255, 255});
    // These writes replace random lanes and so must follow the loop that fills them. Lane 3 mixes
    // a zero channel and a full one under an opaque alpha.
    s.set_lane(1, {0, 0, 0, 0});
    d.set_lane(2, {0, 0, 0, 0});
    s.set_lane(3, {128, 0, 255, 255});
    for (int o = 0; o < kOperatorCount; ++o) {
      // The cast relies on operators being numbered from 0 without gaps.
      const auto op = static_cast<Operator>(o);
      const RGBA16Vec v = RGBA16Vec::run_operator(d, s, op);
      ASSERT_EQ(v, scalar::run_operator(d, s, op)) << operator_name(op);
      for (size_t i = 0; i < kLanes; ++i) {
        const RGBA16 p = v.lane(i);
        ASSERT_LE(p.a, 255) << operator_name(op);
        // A channel above its alpha would come out brighter than full once divided by alpha, so no
        // operator may produce one.
        ASSERT_LE(std::max({p.r, p.g, p.b}), p.a) << operator_name(op) << " " << show(p);
      }
    }
  }
}

TEST(IntegerOperators, OpaqueAndTransparentSources) {
  std::mt19937 rng(7);
  // These leave the destination alone when the source is empty. Operators such as src, src_in and
  // dst_in are absent because an empty source empties their result.
  const Operator unchanged[] = {Operator::src_over, Operator::dst_over, Operator::dst_out,  Operator::src_atop,
                                Operator::xor_,     Operator::multiply, Operator::screen,   Operator::overlay,
                                Operator::darken,   Operator::lighten,  Operator::hard_light, Operator::difference,
                                Operator::exclusion};
  for (int i = 0; i < 2000; ++i) {
    const RGBA16 d = random_pixel(rng);
    RGBA16 s = random_pixel(rng);
    // Raising alpha after the channels are drawn keeps the pixel valid, since no channel exceeds
    // 255.
    s.a = 255;
    EXPECT_EQ(RGBA16::run_operator(d, s, Operator::src_over), s);
    for (Operator op : unchanged) EXPECT_EQ(RGBA16::run_operator(d, RGBA16{}, op), d) << operator_name(op);
  }
}

// Float forms, as integer lanes in and out.
RGBA16 float_op(RGBA16 d, RGBA16 s, Operator op) {
  // One pixel fills all lanes and lane 0 is read back, so the vector code can be compared pixel by
  // pixel.
  return RGBAFloat::Vector::run_operator(RGBAFloat::Vector::from_int(RGBA16Vec::splat(d)),
                                         RGBAFloat::Vector::from_int(RGBA16Vec::splat(s)), op)
      .to_int()
      .lane(0);
}

TEST(FloatOperators, AgreeWithIntegerWithinTheirRoundingOverAGrid) {
  // Each integer term may lose up to one unit; float rounds once. The widest
  // formulas have five divided terms.
  const uint16_t values[] = {0, 1, 37, 64, 127, 128, 200, 254, 255};
  for (int o = 0; o < kOperatorCount; ++o) {
    const auto op = static_cast<Operator>(o);
    if (needs_float(op)) continue;
    int worst = 0;
    for (uint16_t da : values)
      for (uint16_t sa : values)
        for (uint16_t dc : values)
          for (uint16_t sc : values) {
            if (dc > da || sc > sa) continue;
            // Each channel meets a different case: red varies on both sides, green has no source
            // colour and blue no destination colour.
            const RGBA16 d{dc, static_cast<uint16_t>(da / 2), 0, da}, s{sc, 0, static_cast<uint16_t>(sa / 3), sa};
            const RGBA16 i = RGBA16::run_operator(d, s, op), f = float_op(d, s, op);
            // The uint16_t operands are promoted to int before the subtraction, so a negative
            // difference reaches abs intact.
            worst = std::max({worst, std::abs(i.r - f.r), std::abs(i.g - f.g), std::abs(i.b - f.b),
                              std::abs(i.a - f.a)});
          }
    EXPECT_LE(worst, 5) << operator_name(op);
  }
}

TEST(FloatOperators, EdgeCases) {
  using V = RGBAFloat::Vector;
  auto one = [](float r, float a) {
    V v;
    for (size_t i = 0; i < kLanes; ++i) v.r[i] = v.g[i] = v.b[i] = r, v.a[i] = a;
    return v;
  };
  // The sum of 1.2 must stop at 1, in colour and in alpha alike.
  EXPECT_FLOAT_EQ(V::run_operator(one(0.6f, 0.6f), one(0.6f, 0.6f), Operator::plus).r[0], 1.0f);
  EXPECT_FLOAT_EQ(V::run_operator(one(0.6f, 0.6f), one(0.6f, 0.6f), Operator::plus).a[0], 1.0f);
  // soft_light onto transparent gives the source.
  const V soft = V::run_operator(one(0, 0), one(0.3f, 0.7f), Operator::soft_light);
  EXPECT_FLOAT_EQ(soft.r[0], 0.3f);
  EXPECT_FLOAT_EQ(soft.a[0], 0.7f);
  // color_dodge: d = 0 gives T = 0 even with s = sa; s = sa, d > 0 gives sa da.
  EXPECT_FLOAT_EQ(V::run_operator(one(0, 1), one(1, 1), Operator::color_dodge).r[0], 0.0f);
  EXPECT_FLOAT_EQ(V::run_operator(one(0.5f, 1), one(1, 1), Operator::color_dodge).r[0], 1.0f);
  // color_burn of half-transparent black onto opaque white stays white.
  EXPECT_FLOAT_EQ(V::run_operator(one(1, 1), one(0, 0.5f), Operator::color_burn).r[0], 1.0f);
  EXPECT_FLOAT_EQ(V::run_operator(one(0.5f, 1), one(0, 1), Operator::color_burn).r[0], 0.0f);
  for (Operator op : {Operator::hue, Operator::saturation, Operator::color, Operator::luminosity}) {
    // With one side fully transparent the other must come through unchanged, whichever side it is.
    EXPECT_FLOAT_EQ(V::run_operator(one(0, 0), one(0.25f, 0.5f), op).r[0], 0.25f) << operator_name(op);
    EXPECT_FLOAT_EQ(V::run_operator(one(0.25f, 0.5f), one(0, 0), op).r[0], 0.25f) << operator_name(op);
  }
  // luminosity keeps the source's Lum, color the destination's.
  V d, s;
  d.r[0] = 0.2f, d.g[0] = 0.5f, d.b[0] = 0.4f, d.a[0] = 1;
  s.r[0] = 0.6f, s.g[0] = 0.3f, s.b[0] = 0.5f, s.a[0] = 1;
  // The source has a Lum of 0.412 and the destination 0.399, so a result that kept the wrong one
  // would miss the tolerance by far.
  auto lum = [](const V& v) { return 0.3f * v.r[0] + 0.59f * v.g[0] + 0.11f * v.b[0]; };
  EXPECT_NEAR(lum(V::run_operator(d, s, Operator::luminosity)), lum(s), 1e-6);
  EXPECT_NEAR(lum(V::run_operator(d, s, Operator::color)), lum(d), 1e-6);
}

TEST(FloatOperators, ResultConversionRoundsHalvesAway) {
  RGBAFloat::Vector v;
  v.r[0] = 0.5f / 255, v.g[0] = 254.5f / 255, v.b[0] = -0.3f, v.a[0] = 1;
  // This half becomes 127.5 and gives 128 under half-to-even rounding too; it is 0.5 and 254.5
  // above that tell the two rules apart, as half-to-even would give 0 and 254.
  v.r[1] = 0.5f;
  const RGBA16Vec i = v.to_int();
  EXPECT_EQ(i.r[0], 1);
  EXPECT_EQ(i.g[0], 255);
  EXPECT_EQ(i.b[0], 0);
  EXPECT_EQ(i.a[0], 255);
  EXPECT_EQ(i.r[1], 128);
}

}  // namespace
}  // namespace halvane::raster::compositor
