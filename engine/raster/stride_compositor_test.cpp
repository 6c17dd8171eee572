/*
 * Checks the compositor by running short chains on small heap surfaces and comparing the stored
 * bytes or pixels. The first test plays the scalar path against the vector path on random data;
 * the others pin exact values for partial chunks, round trips, packed formats, rounding, chaining
 * and saturation. Random tests use fixed seeds, so a failure repeats. Each test frees its own
 * surfaces.
 */
#include "raster/stride_compositor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace halvane::raster::compositor {
namespace {

using Op = StrideCompositor::Operation;
using Operand = StrideCompositor::Operand;

// The first four store a 32-bit word per pixel; the alpha formats below eight bits share bytes
// between pixels, which exercises the masking at run ends.
const PixelFormat kFormats[] = {PixelFormat::argb,   PixelFormat::xrgb,   PixelFormat::rgb,    PixelFormat::rgba,
                                PixelFormat::alpha8, PixelFormat::alpha4, PixelFormat::alpha2, PixelFormat::alpha1};

// A surface of random but valid premultiplied pixels.
Surface random_surface(PixelFormat f, int w, int h, std::mt19937& rng) {
  // The caller owns the surface and must release it with the same allocator.
  Surface s = *Surface::init(heap_allocator(), f, w, h);
  if (is_word_format(f)) {
    for (size_t i = 0; i < s.length; ++i) {
      const uint32_t a = rng() % 256;
      // Premultiplied colours may not exceed alpha, so each is drawn from 0 to a: an alpha of 100
      // allows 0 to 100.
      auto c = [&] { return a == 0 ? 0u : rng() % (a + 1); };
      const uint32_t r = c(), g = c(), b = c();
      // The formats without alpha take raw random bits, so their ignored byte starts with
      // arbitrary content.
      s.words()[i] = f == PixelFormat::xrgb || f == PixelFormat::rgb ? rng() : a << 24 | r << 16 | g << 8 | b;
    }
  } else {
    for (size_t i = 0; i < s.length; ++i) s.bytes()[i] = static_cast<uint8_t>(rng());
  }
  return s;
}

TEST(StrideCompositor, VectorAndScalarGiveIdenticalBytes) {
  std::mt19937 rng(106);
  const Operator ops[] = {Operator::src_over, Operator::src,   Operator::xor_,    Operator::overlay,
                          Operator::hard_light, Operator::plus, Operator::exclusion, Operator::dst_out};
  for (PixelFormat df : kFormats)
    for (PixelFormat sf : {PixelFormat::argb, PixelFormat::rgba, PixelFormat::alpha8, PixelFormat::alpha2}) {
      // Odd widths so rows start at every word and bit alignment.
      const int w = 37 + static_cast<int>(rng() % 40), h = 5;
      Surface dst_v = random_surface(df, w, h, rng);
      Surface src = random_surface(sf, w, h, rng);
      Surface mask = random_surface(PixelFormat::alpha8, w, h, rng);
      Surface dst_s = *Surface::init(heap_allocator(), df, w, h);
      // Both paths must start from identical bytes, spare bits included, because the comparison
      // covers the whole buffer.
      std::memcpy(dst_s.buffer, dst_v.buffer, dst_v.byte_length());
      // The destinations are not reset between trials, so each result feeds the next and any
      // difference stops the test at once.
      for (int trial = 0; trial < 60; ++trial) {
        const int y = static_cast<int>(rng() % h);
        const int x = static_cast<int>(rng() % w);
        // Runs of length zero are included, and the longest ends exactly at the row's edge: with w
        // = 40 and x = 39, len is 0 or 1.
        const size_t len = rng() % (w - x + 1);
        const Operator op = ops[rng() % std::size(ops)];
        // The initialisers go operator, destination, source. The first step cuts src by the mask;
        // the second blends that result onto the surface, since both of its operands are unset.
        const Op chain[] = {
            {Operator::dst_in, Operand::of_stride(src.get_stride(x, y, len)),
             Operand::of_stride(mask.get_stride(x, y, len))},
            {op, Operand::none(), Operand::none()},
        };
        const Op plain[] = {{op, Operand::none(), Operand::of_stride(src.get_stride(x, y, len))}};
        // Odd trials take the masked chain and even ones the single operation. The arrays differ
        // in length, so both must become spans before the conditional can choose.
        const std::span<const Op> chosen = trial % 2 ? std::span<const Op>(chain) : std::span<const Op>(plain);
        StrideCompositor::run(dst_v.get_stride(x, y, len), chosen, Precision::integer);
        StrideCompositor::run_scalar(dst_s.get_stride(x, y, len), chosen, Precision::integer);
        // Comparing the full buffer also catches writes outside the requested run.
        ASSERT_EQ(std::memcmp(dst_v.buffer, dst_s.buffer, dst_v.byte_length()), 0)
            << "format " << int(df) << " from " << int(sf) << " at " << x << "," << y << " len " << len << " "
            << operator_name(op);
      }
      dst_v.deinit(heap_allocator());
      dst_s.deinit(heap_allocator());
      src.deinit(heap_allocator());
      mask.deinit(heap_allocator());
    }
}

TEST(StrideCompositor, PartialChunkLeavesTheNextPixel) {
  // The lengths sit on both sides of the 16-pixel chunk boundary, plus an empty run and one that
  // spills a single pixel into a third chunk.
  for (size_t len : {0u, 1u, 15u, 16u, 17u, 33u}) {
    Surface s = *Surface::init_pixel(heap_allocator(), Pixel{0x11223344, PixelFormat::argb}, 40, 1);
    const Op op[] = {{Operator::src, Operand::none(), Operand::of_pixel({0xFF000000, PixelFormat::argb})}};
    StrideCompositor::run(s.get_stride(0, 0, len), op, Precision::integer);
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(s.words()[i], i < len ? 0xFF000000u : 0x11223344u) << len;
    s.deinit(heap_allocator());
  }
}

TEST(StrideCompositor, DstRewritesEveryFormatUnchangedButTheIgnoredByte) {
  std::mt19937 rng(3);
  for (PixelFormat f : kFormats) {
    Surface s = random_surface(f, 29, 3, rng);
    std::vector<uint8_t> before(s.bytes(), s.bytes() + s.byte_length());
    // This operator keeps the destination, so the source colour is arbitrary and the test is
    // really a load and store round trip for each format.
    const Op op[] = {{Operator::dst, Operand::none(), Operand::of_pixel({0x80808080, PixelFormat::argb})}};
    for (int y = 0; y < 3; ++y) StrideCompositor::run(s.get_stride(0, y, 29), op, Precision::integer);
    if (f == PixelFormat::xrgb || f == PixelFormat::rgb) {
      for (size_t i = 0; i < s.length; ++i) {
        uint32_t w;
        // The saved bytes are copied into a word because reading them through a word pointer would
        // break the aliasing rules.
        std::memcpy(&w, before.data() + 4 * i, 4);
        // The store clears the byte that carries no colour, whatever it held before.
        EXPECT_EQ(s.words()[i], w & 0x00FFFFFF);
      }
    } else if (f == PixelFormat::alpha4 || f == PixelFormat::alpha2 || f == PixelFormat::alpha1) {
      // Spare bits after the last pixel are not pixels; compare the pixels.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 29; ++x) {
          // A shallow copy borrows the geometry of s and points at the saved bytes, so get_pixel
          // can decode them; it owns nothing and must not be released.
          Surface old = s;
          old.buffer = before.data();
          EXPECT_EQ(s.get_pixel(x, y).value, old.get_pixel(x, y).value);
        }
    } else {
      EXPECT_EQ(std::memcmp(before.data(), s.buffer, before.size()), 0) << int(f);
    }
    s.deinit(heap_allocator());
  }
}

TEST(StrideCompositor, PackedWritesNarrowByShifting) {
  Surface s = *Surface::init_pixel(heap_allocator(), Pixel{5, PixelFormat::alpha4}, 9, 1);
  const uint16_t values[] = {0, 15, 16, 31, 239, 240, 255, 128};
  // Eight bits become four by dropping the low ones: 31 >> 4 is 1 and 239 >> 4 is 14, where
  // rounding to nearest would give 2 for 31.
  const uint32_t expected[] = {0, 0, 1, 1, 14, 15, 15, 8};
  for (size_t i = 0; i < std::size(values); ++i) {
    const Op op[] = {{Operator::src, Operand::none(), Operand::of_pixel({values[i], PixelFormat::alpha8})}};
    // Odd index 1 + i: the neighbour in the same byte must keep its nibble.
    StrideCompositor::run(s.get_stride(static_cast<int32_t>(i) + 1, 0, 1), op, Precision::integer);
    EXPECT_EQ(s.get_pixel(static_cast<int32_t>(i) + 1, 0).value, expected[i]) << values[i];
    EXPECT_EQ(s.get_pixel(0, 0).value, 5u);
  }
  s.deinit(heap_allocator());

  Surface b = *Surface::init(heap_allocator(), PixelFormat::alpha1, 8, 1);
  // One bit keeps only the top bit of the value, so the threshold lies between 127 and 128. The
  // second pass has to set the bit the first one left clear.
  for (auto [v, bit] : {std::pair{127u, 0u}, std::pair{128u, 1u}}) {
    const Op op[] = {{Operator::src, Operand::none(), Operand::of_pixel({v, PixelFormat::alpha8})}};
    StrideCompositor::run(b.get_stride(3, 0, 1), op, Precision::integer);
    EXPECT_EQ(b.get_pixel(3, 0).value, bit);
  }
  b.deinit(heap_allocator());
}

TEST(StrideCompositor, OpacityChainRoundsOncePerPrecision) {
  // The colour is 191 * 128 / 255 = 95.87. Float carries the fraction to the final store and
  // rounds to 96; the integer chain has already settled on 95. The backdrop is opaque black, so it
  // adds nothing to the colour and the final alpha is 255.
  for (auto [precision, expected] : {std::pair{Precision::integer, 95u}, std::pair{Precision::floating, 96u}}) {
    Surface s = *Surface::init_pixel(heap_allocator(), Pixel{0xFF000000, PixelFormat::argb}, 20, 1);
    const Op chain[] = {
        {Operator::dst_in, Operand::of_pixel({0xFFBFBFBF, PixelFormat::argb}), Operand::of_pixel({128, PixelFormat::alpha8})},
        {Operator::src_over, Operand::none(), Operand::none()},
    };
    StrideCompositor::run(s.get_stride(0, 0, 20), chain, precision);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s.words()[i], 0xFF000000u | expected << 16 | expected << 8 | expected);
    s.deinit(heap_allocator());
  }
}

TEST(StrideCompositor, EveryOperationSeesTheDestinationBeforeTheChunk) {
  Surface s = *Surface::init_pixel(heap_allocator(), Pixel{0x80808080, PixelFormat::argb}, 3, 1);
  // First result: clear. Second: plus of (unchanged) destination and that zero.
  const Op chain[] = {
      {Operator::clear, Operand::none(), Operand::of_pixel({0xFFFFFFFF, PixelFormat::argb})},
      {Operator::plus, Operand::none(), Operand::none()},
  };
  StrideCompositor::run(s.get_stride(0, 0, 3), chain, Precision::integer);
  // A zero here would mean that the second operation took the cleared result as its destination
  // too.
  EXPECT_EQ(s.words()[2], 0x80808080u);
  s.deinit(heap_allocator());
}

TEST(StrideCompositor, FloatOnlyOperatorsNeedFloatPrecision) {
  EXPECT_EQ(precision_for(Operator::soft_light, Precision::integer), Precision::floating);
  EXPECT_EQ(precision_for(Operator::hard_light, Precision::integer), Precision::integer);
  // Both pixels are opaque, so the blended colour is stored without any share of the plain source
  // or backdrop.
  Surface s = *Surface::init_pixel(heap_allocator(), Pixel{0xFF808080, PixelFormat::argb}, 1, 1);
  const Op op[] = {{Operator::color_dodge, Operand::none(), Operand::of_pixel({0xFF404040, PixelFormat::argb})}};
  // The run uses the precision it is given, so the caller has to pass it through precision_for
  // first.
  StrideCompositor::run(s.get_stride(0, 0, 1), op, precision_for(Operator::color_dodge, Precision::integer));
  // Cb = 128/255, Cs = 64/255: min(1, Cb / (1 - Cs)) = 0.6710 -> 171.
  EXPECT_EQ(s.words()[0], 0xFFABABABu);
  s.deinit(heap_allocator());
}

TEST(StrideCompositor, DitherOperandInIntegerPrecision) {
  Surface s = *Surface::init(heap_allocator(), PixelFormat::argb, 4, 1);
  Dither d;
  d.source.kind = Dither::Source::Kind::color;
  d.source.color = color::Color::Spec::rgba(0.5f, 0.5f, 0.5f, 0.5f);
  d.type = 0;
  const Op op[] = {{Operator::src, Operand::none(), Operand::of_dither(d, 0, 0)}};
  StrideCompositor::run(s.get_stride(0, 0, 4), op, Precision::integer);
  // Alpha is 0.5 * 255 = 127.5, stored as 128, and each premultiplied colour is 0.25 * 255 =
  // 63.75, stored as 64.
  EXPECT_EQ(s.words()[3], 128u << 24 | 64u << 16 | 64u << 8 | 64u);
  s.deinit(heap_allocator());
}

}  // namespace
}  // namespace halvane::raster::compositor

namespace halvane::raster::compositor {
namespace {

// Lanes past 255 come only from colours above their alpha; they saturate on
// the way out, in the vector and the scalar writers alike.
TEST(StrideCompositor, OversizedLanesSaturateOnWrite) {
  for (PixelFormat f : {PixelFormat::argb, PixelFormat::alpha8, PixelFormat::alpha4}) {
    Surface v = *Surface::init(heap_allocator(), f, 16, 1), s = *Surface::init(heap_allocator(), f, 16, 1);
    // The order is red, green, blue, alpha. Keeping only the low byte would turn 300 into 44 and
    // 700 into 188, so wrapping cannot pass for saturation.
    RGBA16Vec lanes = RGBA16Vec::splat({300, 10, 765, 700});
    lanes.to_stride(v.get_stride(0, 0, 16), 0, 16);
    scalar::to_stride(lanes, s.get_stride(0, 0, 16), 0, 16);
    EXPECT_EQ(std::memcmp(v.buffer, s.buffer, v.byte_length()), 0) << int(f);
    // Converting to argb lets one check serve all three formats: full alpha must read back as 255
    // even from four bits.
    EXPECT_EQ(convert_pixel(v.get_pixel(3, 0), PixelFormat::argb).value >> 24, 255u) << int(f);
    if (f == PixelFormat::argb) {
      EXPECT_EQ(v.words()[3], 0xFFFF0AFFu);
    }
    v.deinit(heap_allocator());
    s.deinit(heap_allocator());
  }
}

}  // namespace
}  // namespace halvane::raster::compositor
