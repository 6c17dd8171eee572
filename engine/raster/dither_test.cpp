/*
 * Checks the sixteen lanes that from_dither_vec produces for a solid pixel and for a gradient,
 * undithered and with Bayer or blue noise. Expected values are worked out by hand: the straight
 * source colour plus a signed noise offset, divided by 255 at scale 8 and held to 0..1. Alpha
 * carries most of the noise checks, because 128/255 leaves room both ways. The blue noise table is
 * also read directly, apart from the dithering.
 */
#include "raster/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "raster/blue_noise_table.h"

namespace halvane::raster::color_vector {
namespace {

// The word holds premultiplied ARGB, so colour bytes should not exceed the alpha byte.
Dither pixel_dither(uint32_t word, Dither::Type type, uint8_t scale = 8) {
  Dither d;
  d.source.kind = Dither::Source::Kind::pixel;
  d.source.pixel = Pixel{word, PixelFormat::argb};
  d.type = static_cast<uint8_t>(type);
  d.scale = scale;
  return d;
}

TEST(Dither, PixelSourceIsUnpremultipliedByTruncation) {
  // With alpha 128, red 64 becomes 64 * 255 / 128 = 127.5 and is cut to 127; green 63.75 and blue
  // 31.875 are cut likewise.
  const auto v = from_dither_vec(pixel_dither(0x80402010, Dither::Type::none), 0, 0);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(v.r[i], 127 / 255.0f);
    EXPECT_FLOAT_EQ(v.g[i], 63 / 255.0f);
    EXPECT_FLOAT_EQ(v.b[i], 31 / 255.0f);
    EXPECT_FLOAT_EQ(v.a[i], 128 / 255.0f);
  }
  // Alpha 0 leaves nothing to divide by, so the colour bytes must be dropped.
  const auto zero = from_dither_vec(pixel_dither(0x00402010, Dither::Type::none), 0, 0);
  EXPECT_EQ(zero.r[0], 0.0f);
}

TEST(Dither, BayerNoise) {
  const auto v = from_dither_vec(pixel_dither(0x80808080, Dither::Type::bayer), 0, 0);
  const float base = 128 * 255 / 128 / 255.0f;  // 1.0 straight
  // Ranks 0..63 map to rank / 64 - 63 / 128, which centres the noise on zero: rank 0 gives
  // -0.4921875 and rank 63 gives +0.4921875.
  EXPECT_FLOAT_EQ(v.a[0], 128 / 255.0f - 0.4921875f / 255);
  EXPECT_FLOAT_EQ(v.a[7], 128 / 255.0f + 0.4921875f / 255);
  EXPECT_EQ(v.r[7], 1.0f);  // clamped at the top
  (void)base;
  const int row[] = {0, 48, 12, 60, 3, 51, 15, 63};
  for (int x = 0; x < 8; ++x) EXPECT_FLOAT_EQ(v.a[x], 128 / 255.0f + (row[x] * 0.015625f - 0.4921875f) / 255) << x;
  const auto col = from_dither_vec(pixel_dither(0x80808080, Dither::Type::bayer), 0, 1);
  EXPECT_FLOAT_EQ(col.a[0], 128 / 255.0f + (32 * 0.015625f - 0.4921875f) / 255);
}

TEST(Dither, BlueNoiseTableIsAPermutationWithoutLowFrequencies) {
  std::set<uint16_t> seen(std::begin(dither_blue_noise_64x64), std::end(dither_blue_noise_64x64));
  EXPECT_EQ(seen.size(), 4096u);
  // 4096 distinct unsigned values with 4095 as the largest means 0..4095 appear once each.
  EXPECT_EQ(*seen.rbegin(), 4095);
  // Blue noise: thresholding at any level spreads pixels evenly, so every
  // 8 x 8 block holds close to its share of the darkest quarter.
  for (int by = 0; by < 8; ++by)
    for (int bx = 0; bx < 8; ++bx) {
      int dark = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dark += blue_noise_at(bx * 8 + x, by * 8 + y) < 1024;
      // A quarter of 64 cells is 16, so the bounds allow 6 either way.
      EXPECT_GE(dark, 10) << bx << "," << by;
      EXPECT_LE(dark, 22) << bx << "," << by;
    }
  // Neighbours differ a lot on average (white noise would give about 1365).
  double total = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) total += std::abs(blue_noise_at(x, y) - blue_noise_at(x + 1, y));
  EXPECT_GT(total / 4096, 1500);
}

TEST(Dither, BlueNoiseIndexingWraps) {
  const auto at = [](int32_t x, int32_t y) {
    return from_dither_vec(pixel_dither(0x80808080, Dither::Type::blue_noise), x, y).a[0];
  };
  const float v00 = blue_noise_at(0, 0);
  // 0.4998779296875 is 4095 / 8192, the midpoint of v / 4096 for v in 0..4095.
  EXPECT_FLOAT_EQ(at(0, 0), 128 / 255.0f + (v00 * (1.0f / 4096) - 0.4998779296875f) / 255);
  EXPECT_EQ(at(64, 64), at(0, 0));
  EXPECT_EQ(at(-1, 0), at(63, 0));
  // One step in x moves 64 entries through the table.
  EXPECT_EQ(blue_noise_at(1, 0), dither_blue_noise_64x64[64]);
}

TEST(Dither, ScaleZeroGivesZeroOrOne) {
  const auto v = from_dither_vec(pixel_dither(0x80808080, Dither::Type::bayer, 0), 0, 0);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(v.a[i] == 0.0f || v.a[i] == 1.0f);
    // Lanes 0 to 3 have ranks 0, 48, 12 and 60, alternately below and above the midpoint, hence 0,
    // 1, 0, 1.
    EXPECT_EQ(v.a[i], i % 8 < 4 ? (i % 2 == 0 ? 0.0f : 1.0f) : v.a[i]);
  }
}

TEST(Dither, GradientLanesWithoutColourStartTransparent) {
  gradient::Gradient g = gradient::Gradient::linear({0, 0}, {0, 0});  // every offset -1
  Dither d;
  d.source.kind = Dither::Source::Kind::gradient;
  d.source.gradient = &g;
  d.type = static_cast<uint8_t>(Dither::Type::bayer);
  const auto v = from_dither_vec(d, 0, 0);
  EXPECT_EQ(v.a[0], 0.0f);                       // negative noise stays 0
  EXPECT_FLOAT_EQ(v.a[7], 0.4921875f / 255);     // positive noise shows faintly
}

}  // namespace
}  // namespace halvane::raster::color_vector
