#include "renderer/shaping_cache.h"

#include <gtest/gtest.h>

namespace halvane::renderer {
namespace {

std::vector<font::shape::Cell> cells(uint32_t glyph) { return {font::shape::Cell{glyph, 0, 0, 0}}; }

TEST(ShapingCache, NinthRunOfASetEvictsTheLeastRecentlyUsed) {
  ShapingCache cache;
  // Nine hashes sharing the low byte 0x42.
  auto hash = [](uint64_t i) { return (i << 8) | 0x42; };
  for (uint64_t i = 0; i < 8; ++i) ASSERT_NE(cache.put(hash(i), cells(uint32_t(i))), nullptr);
  // Using run 0 again makes run 1 the least recently used.
  ASSERT_NE(cache.get(hash(0)), nullptr);
  EXPECT_EQ(cache.setHashes(0x42).back(), hash(0));
  cache.put(hash(8), cells(8));
  EXPECT_EQ(cache.get(hash(1)), nullptr);
  for (uint64_t i : {0, 2, 3, 4, 5, 6, 7, 8}) {
    auto* hit = cache.get(hash(i));
    ASSERT_NE(hit, nullptr) << i;
    EXPECT_EQ((*hit)[0].glyph_index, i);
  }
  EXPECT_EQ(cache.size(), 8u);
  // Other sets are untouched.
  EXPECT_EQ(cache.get(0x43), nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.get(hash(0)), nullptr);
}

}  // namespace
}  // namespace halvane::renderer
