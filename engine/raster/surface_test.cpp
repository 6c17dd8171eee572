/*
 * Checks surface creation, strides, painting and pixel conversion against values worked out by
 * hand. The surfaces are tiny, so that packed rows share bytes and mistakes in bit order, rounding
 * or run ends show up in the raw buffer. Tests read words() or bytes() directly instead of going
 * through get_pixel, and release each surface with the heap allocator that made it.
 */
#include "raster/surface.h"

#include <gtest/gtest.h>

namespace halvane::raster {
namespace {

// Refuses every allocation: creation must fail cleanly.
struct RefusingAllocator final : Allocator {
  void* allocate(size_t, size_t) override { return nullptr; }
  void free(void*, size_t, size_t) override {}
};

TEST(Surface, SizesBelowOneAreRefusedWidthFirst) {
  EXPECT_EQ(Surface::init(heap_allocator(), PixelFormat::argb, 0, 0).error(), Error::InvalidWidth);
  EXPECT_EQ(Surface::init(heap_allocator(), PixelFormat::argb, 3, -1).error(), Error::InvalidHeight);
  RefusingAllocator refusing;
  // Sixteen bytes is a valid size, so this error comes from the allocator returning null.
  EXPECT_EQ(Surface::init(refusing, PixelFormat::alpha8, 4, 4).error(), Error::OutOfMemory);
  // A size past the address space is refused, not wrapped.
  EXPECT_EQ(Surface::init(refusing, PixelFormat::argb, INT32_MAX, INT32_MAX).error(), Error::OutOfMemory);
}

TEST(Surface, BufferLengthsFollowTheFormat) {
  // The expected lengths are in elements. 3 x 3 alpha1 is 9 bits, rounded up to 2 bytes; 5 x 1
  // alpha2 is 10 bits, also 2 bytes; 3 x 2 rgba is 6 words, not 24 bytes.
  struct Case {
    PixelFormat format;
    int w, h;
    size_t length;
  } cases[] = {{PixelFormat::alpha1, 3, 3, 2}, {PixelFormat::alpha4, 4, 4, 8}, {PixelFormat::alpha2, 5, 1, 2},
               {PixelFormat::alpha8, 3, 2, 6}, {PixelFormat::rgba, 3, 2, 6}};
  for (const auto& c : cases) {
    auto s = Surface::init(heap_allocator(), c.format, c.w, c.h);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length, c.length);
    s->deinit(heap_allocator());
  }
}

TEST(Surface, InitPixelFillsWholeBytes) {
  // Nine 2-bit pixels take 18 bits, so the third byte holds one pixel and six spare bits. The loop
  // expects 0xAA there too, which fixes that the spare bits are filled.
  auto s = Surface::init_pixel(heap_allocator(), Pixel{2, PixelFormat::alpha2}, 3, 3);
  ASSERT_TRUE(s);
  for (size_t i = 0; i < s->length; ++i) EXPECT_EQ(s->bytes()[i], 0xAA);
  s->deinit(heap_allocator());
  auto w = Surface::init_pixel(heap_allocator(), Pixel{0x80402010, PixelFormat::argb}, 5, 1);
  ASSERT_TRUE(w);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(w->words()[i], 0x80402010u);
  w->deinit(heap_allocator());
}

TEST(Surface, GetStrideStartsAtThePixel) {
  auto s = Surface::init(heap_allocator(), PixelFormat::alpha4, 5, 3);
  ASSERT_TRUE(s);
  // x = 5 is one past the last column of a width of 5, while x = 4 is still inside.
  EXPECT_EQ(s->get_stride(5, 0, 1).len, 0u);
  EXPECT_EQ(s->get_stride(4, 0, 1).len, 1u);
  const Stride st = s->get_stride(0, 1, 3);
  // Row 1 starts at pixel 5. At two pixels per byte that is the second half of byte 2, and three
  // pixels from there end in byte 3.
  EXPECT_EQ(st.bytes(), s->bytes() + 2);
  EXPECT_EQ(st.offset, 1);
  EXPECT_EQ(st.byte_count(), 2u);
  s->deinit(heap_allocator());
}

TEST(Surface, PaintStrideConvertsThePixel) {
  auto s = Surface::init(heap_allocator(), PixelFormat::argb, 4, 1);
  ASSERT_TRUE(s);
  // The outer colour bytes 30 and 10 must trade places on the way to argb while 40 and 20 stay.
  // Words 0 and 3 show that the run touches only its two pixels.
  s->paint_stride(1, 0, 2, Pixel{40u << 24 | 30u << 16 | 20u << 8 | 10u, PixelFormat::rgba});
  EXPECT_EQ(s->words()[0], 0u);
  EXPECT_EQ(s->words()[1], 40u << 24 | 10u << 16 | 20u << 8 | 30u);
  EXPECT_EQ(s->words()[2], s->words()[1]);
  EXPECT_EQ(s->words()[3], 0u);
  // The run would reach pixel 0 if it were clipped, so the unchanged word shows that it is dropped
  // whole.
  s->paint_stride(-1, 0, 2, Pixel{0xFFFFFFFF, PixelFormat::argb});
  EXPECT_EQ(s->words()[0], 0u);
  s->deinit(heap_allocator());

  auto a = Surface::init(heap_allocator(), PixelFormat::alpha8, 2, 1);
  ASSERT_TRUE(a);
  // The top byte of this word is zero, yet the result is 255 because xrgb counts as opaque. The
  // alpha4 value 15 also widens to 255.
  a->paint_stride(0, 0, 1, Pixel{0x123456, PixelFormat::xrgb});
  a->paint_stride(1, 0, 1, Pixel{15, PixelFormat::alpha4});
  EXPECT_EQ(a->bytes()[0], 255);
  EXPECT_EQ(a->bytes()[1], 255);
  a->deinit(heap_allocator());
}

TEST(Surface, PaintPackedKeepsOtherBits) {
  auto s = Surface::init(heap_allocator(), PixelFormat::alpha1, 8, 3);
  ASSERT_TRUE(s);
  // The row is 8 pixels wide, so ten pixels from x = 3 fill bits 3 to 7 of byte 0 and continue
  // into row 1 with bits 0 to 4 of byte 1.
  s->paint_stride(3, 0, 10, Pixel{1, PixelFormat::alpha1});
  EXPECT_EQ(s->bytes()[0], 0xF8);
  EXPECT_EQ(s->bytes()[1], 0x1F);
  EXPECT_EQ(s->bytes()[2], 0);
  s->deinit(heap_allocator());

  // A run over whole bytes and a partial last byte in 2-bit pixels.
  auto q = Surface::init_pixel(heap_allocator(), Pixel{1, PixelFormat::alpha2}, 12, 1);
  ASSERT_TRUE(q);
  // The run covers pixels 1 to 9: three written singly in byte 0, byte 1 filled whole, and two
  // written singly in byte 2. The starting value 1 makes each byte 0x55, so untouched pixels
  // remain visible.
  q->paint_stride(1, 0, 9, Pixel{3, PixelFormat::alpha2});
  EXPECT_EQ(q->bytes()[0], 0xFD);  // pixel 0 stays 1
  EXPECT_EQ(q->bytes()[1], 0xFF);
  EXPECT_EQ(q->bytes()[2], 0x5F);  // pixels 8 and 9 set, 10 and 11 stay 1
  q->deinit(heap_allocator());
}

TEST(Pixel, ConversionTable) {
  struct Case {
    Pixel from;
    PixelFormat to;
    uint32_t expected;
  } cases[] = {
      {{0x80102030, PixelFormat::argb}, PixelFormat::rgba, 0x80302010},
      {{0x00102030, PixelFormat::xrgb}, PixelFormat::argb, 0xFF102030},
      {{0xAA102030, PixelFormat::rgb}, PixelFormat::argb, 0xFF302010},
      {{0x80102030, PixelFormat::argb}, PixelFormat::xrgb, 0x00102030},
      {{0x80102030, PixelFormat::rgba}, PixelFormat::xrgb, 0x00302010},
      {{0x80102030, PixelFormat::argb}, PixelFormat::rgb, 0x00302010},
      {{0x80102030, PixelFormat::argb}, PixelFormat::alpha4, 8},
      {{0x80102030, PixelFormat::xrgb}, PixelFormat::alpha1, 1},
      {{3, PixelFormat::alpha2}, PixelFormat::argb, 0xFF000000},
      {{5, PixelFormat::alpha4}, PixelFormat::alpha8, 85},
      {{2, PixelFormat::alpha2}, PixelFormat::alpha4, 10},
      {{1, PixelFormat::alpha1}, PixelFormat::alpha2, 3},
      {{9, PixelFormat::alpha4}, PixelFormat::alpha2, 2},
      {{200, PixelFormat::alpha8}, PixelFormat::alpha1, 1},
      {{7, PixelFormat::alpha8}, PixelFormat::xrgb, 0},
  };
  // A failure prints only the source word, and several rows share 0x80102030, so the formats must
  // be looked up in the table.
  for (const auto& c : cases)
    EXPECT_EQ(convert_pixel(c.from, c.to).value, c.expected) << std::hex << c.from.value;
}

}  // namespace
}  // namespace halvane::raster
