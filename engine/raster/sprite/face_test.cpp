/*
 * Checks the sprite face from the codepoint lookup through to the pixels in the atlas. Most
 * rendering cases use a cell of 10 by 20, whose margins are 2 and 5, so the expected offsets can
 * be worked out by hand. The atlas's modified count, read before and after rendering, shows
 * whether a call wrote anything. Failures are provoked with a tiny atlas, a zero cell width, a
 * colour atlas and an allocator that stops after a set number of calls.
 */
#include "raster/sprite/face.h"

#include <gtest/gtest.h>

#include "raster/sprite/draw.h"
#include "raster/testing/sprite_drawing.h"

namespace halvane::font::sprite {
namespace {

using testing::metrics_for;

TEST(SpriteFace, MapServesItsBlocksAndNothingAround) {
  // Mostly the first and last codepoints of blocks, where an off-by-one in a table would show.
  for (uint32_t cp : {0x2500u, 0x257Fu, 0x2580u, 0x259Fu, 0x2800u, 0x28FFu, 0xF5D0u, 0xF60Du, 0x1FB00u, 0x1FBEFu,
                      0x20000Au, 0x200000u, 0xE0B0u, 0xE0BFu, 0xE0D2u, 0xE0D4u, 0x25E2u, 0x25FFu, 0x1CC1Bu,
                      0x1CEAFu, 0x1FB93u})
    EXPECT_NE(Face::get_draw_fn(cp), nullptr) << std::hex << cp;
  // Neighbours just outside the blocks, and gaps inside them: 0xE0D3 lies between two mapped
  // Powerline slots, and 0x1FFFFF is the last value before the special sprites.
  for (uint32_t cp : {0x24FFu, 0x25A0u, 0xE0C0u, 0xE0D3u, 0xE0D5u, 0xF60Eu, 0x1FBB0u, 0x1FBF0u, 0x1CC1Fu,
                      0x1FFFFFu, 0x25E1u, 0x25FBu, 0x1CE02u, 0x1CEB0u, 0x1FBBCu, 0x1FBC0u, 0u, 0x41u})
    EXPECT_EQ(Face::get_draw_fn(cp), nullptr) << std::hex << cp;
  // Shared functions: two codepoints of the Powerline block are drawn by the function of another.
  EXPECT_EQ(Face::get_draw_fn(0xE0BD), Face::get_draw_fn(0xE0BB));
  EXPECT_EQ(Face::get_draw_fn(0xE0BF), Face::get_draw_fn(0xE0B9));
  // Pins the table order to the enum, since 0x200009 is the value of Sprite::cursor_bar.
  EXPECT_EQ(Face::get_draw_fn(0x200009), &draw::decoration::cursor_bar);
}

TEST(SpriteFace, CodepointsPastTheSpecialSpritesGoToTheFonts) {
  // 0x20000B gives index 11, the first past the table; 0xFFFFFFFF gives the largest index the
  // lookup can meet.
  for (uint32_t cp : {0x20000Bu, 0x20000Cu, 0x200010u, 0x2FFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(Face::get_draw_fn(cp), nullptr) << std::hex << cp;
}

TEST(SpriteFace, CanvasHasAQuarterOfEachSideAsMargin) {
  // 10 / 4 rounds down to 2, so the surface is 10 + 2 * 2 = 14 wide; 20 / 4 is exactly 5, giving
  // 30 high.
  auto one = make_canvas(heap_allocator(), 10, 20);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->padding_x, 2u);
  EXPECT_EQ(one->padding_y, 5u);
  EXPECT_EQ(one->surface.width, 14);
  EXPECT_EQ(one->surface.height, 30);
  // make_canvas hands over the surface, so the test has to release it.
  one->surface.deinit(heap_allocator());
  auto two = make_canvas(heap_allocator(), 20, 20);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->padding_x, 5u);
  EXPECT_EQ(two->surface.width, 30);
  EXPECT_EQ(two->surface.height, 30);
  two->surface.deinit(heap_allocator());
  // A zero side is refused before the surface is allocated, which leaves nothing to release here.
  EXPECT_EQ(make_canvas(heap_allocator(), 0, 20).error(), raster::Error::InvalidWidth);
  EXPECT_EQ(make_canvas(heap_allocator(), 10, 0).error(), raster::Error::InvalidHeight);
}

std::unique_ptr<Atlas> atlas(uint32_t size = 256) {
  auto a = Atlas::create(size, Atlas::Format::grayscale);
  EXPECT_TRUE(a.ok());
  return std::move(*a);
}

TEST(SpriteFace, FullBlockFillsTheCellExactly) {
  auto a = atlas();
  const size_t before = a->modified();
  auto g = Face::render_glyph(heap_allocator(), *a, 0x2588, std::nullopt, metrics_for(10, 20));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->width, 10u);
  EXPECT_EQ(g->height, 20u);
  EXPECT_EQ(g->offset_x, 0);
  // Measured from the cell's bottom edge up to the glyph's top, so a full cell gives its whole
  // height.
  EXPECT_EQ(g->offset_y, 20);
  EXPECT_EQ(a->modified(), before + 1);
  // The atlas holds one byte per pixel in rows of size() bytes, hence the row times size() plus
  // the column.
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 10; ++x) ASSERT_EQ(a->data()[(g->atlas_y + y) * a->size() + g->atlas_x + x], 255);
  // The pixels around the glyph stay empty.
  EXPECT_EQ(a->data()[(g->atlas_y + 20) * a->size() + g->atlas_x], 0);
  EXPECT_EQ(a->data()[g->atlas_y * a->size() + g->atlas_x + 10], 0);
}

TEST(SpriteFace, PlacementFollowsTheInk) {
  auto a = atlas();
  const Metrics m = metrics_for(10, 20);
  // The bar cursor straddles the left edge.
  auto bar = Face::render_glyph(heap_allocator(), *a, uint32_t(Sprite::cursor_bar), std::nullopt, m);
  ASSERT_TRUE(bar.ok());
  // The ink starts one pixel inside the left margin of 2, and 1 - 2 is -1.
  EXPECT_EQ(bar->offset_x, -1);
  EXPECT_EQ(bar->width, 1u);
  EXPECT_EQ(bar->height, 20u);
  // The lower one eighth: three rows at the bottom.
  auto low = Face::render_glyph(heap_allocator(), *a, 0x2581, std::nullopt, m);
  ASSERT_TRUE(low.ok());
  EXPECT_EQ(low->height, 3u);
  // Three rows of ink above a bottom margin of 5: 3 + 5 - 5 leaves 3.
  EXPECT_EQ(low->offset_y, 3);
  // An underline spanning two cells.
  auto wide = Face::render_glyph(heap_allocator(), *a, uint32_t(Sprite::underline), uint8_t(2), m);
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->width, 20u);
  // Counts below two are one cell.
  auto one = Face::render_glyph(heap_allocator(), *a, uint32_t(Sprite::underline), uint8_t(0), m);
  EXPECT_EQ(one->width, 10u);
}

TEST(SpriteFace, EmptyGlyphsTakeNoAtlasSpace) {
  auto a = atlas();
  const size_t before = a->modified();
  const auto nodes = a->nodes();
  // Two ways to end up empty: 0x2800 and 0x1FB93 have draw functions but leave no ink, while 0x41
  // and 0x20000B have no function at all.
  for (uint32_t cp : {0x2800u, 0x1FB93u, 0x41u, 0x20000Bu}) {
    auto g = Face::render_glyph(heap_allocator(), *a, cp, std::nullopt, metrics_for(10, 20));
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(*g, Glyph{}) << std::hex << cp;
  }
  EXPECT_EQ(a->modified(), before);
  // Comparing the nodes as well would catch space being reserved without the modified count
  // moving.
  EXPECT_EQ(a->nodes(), nodes);
}

TEST(SpriteFace, FailuresLeaveTheAtlasAlone) {
  // An atlas of 8 by 8 can't hold the 10 by 20 block, so the write itself fails.
  auto small = atlas(8);
  const size_t before = small->modified();
  auto full = Face::render_glyph(heap_allocator(), *small, 0x2588, std::nullopt, metrics_for(10, 20));
  EXPECT_EQ(full.error(), halvane::Error::AtlasFull);
  EXPECT_EQ(small->modified(), before);
  // The zero width is stopped in make_canvas, and engine_error turns InvalidWidth into
  // InvalidArgument.
  auto zero = Face::render_glyph(heap_allocator(), *small, 0x2588, std::nullopt, metrics_for(0, 20));
  EXPECT_EQ(zero.error(), halvane::Error::InvalidArgument);
  // The glyph and metrics are the ones that succeed with a grayscale atlas, so the atlas format
  // alone causes this error.
  auto colour = Atlas::create(64, Atlas::Format::bgra);
  auto wrong = Face::render_glyph(heap_allocator(), **colour, 0x2588, std::nullopt, metrics_for(10, 20));
  EXPECT_EQ(wrong.error(), halvane::Error::InvalidArgument);
}

// Hands out memory until a budget runs out, then refuses.
class BudgetAllocator : public Allocator {
 public:
  // The budget counts calls, not bytes, and freeing memory gives nothing back.
  explicit BudgetAllocator(size_t calls) : left_(calls) {}
  void* allocate(size_t bytes, size_t alignment) override {
    if (left_ == 0) return nullptr;
    --left_;
    return heap_allocator().allocate(bytes, alignment);
  }
  void free(void* memory, size_t bytes, size_t alignment) override {
    // Blocks come from the heap allocator, so they must return to it with the same size and
    // alignment.
    heap_allocator().free(memory, bytes, alignment);
  }

 private:
  size_t left_;
};

TEST(SpriteFace, OutOfMemoryWhileDrawingIsReportedAndLeavesNoGlyph) {
  auto a = atlas();
  const size_t before = a->modified();
  // The canvas is had, the mirrored separator's copy is not.
  BudgetAllocator one(1);
  auto g = Face::render_glyph(one, *a, 0xE0B3, std::nullopt, metrics_for(10, 20));
  EXPECT_EQ(g.error(), halvane::Error::OutOfMemory);
  EXPECT_EQ(a->modified(), before);
  // With no budget the canvas allocation already fails, so the error comes from make_canvas and no
  // draw function runs.
  BudgetAllocator none(0);
  EXPECT_EQ(Face::render_glyph(none, *a, 0x2588, std::nullopt, metrics_for(10, 20)).error(),
            halvane::Error::OutOfMemory);
}

}  // namespace
}  // namespace halvane::font::sprite
