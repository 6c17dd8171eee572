/*
 * Runs the map over a block that the fixture owns, passing the block's base to each call that
 * touches entries. The tests cover three states: filled to the last slot and then reused after a
 * removal, created with no capacity, and overwritten through put_assume_capacity.
 */
#include "terminal/hash_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvane::terminal {
namespace {

struct MapFixture {
  using Map = HashMapUnmanaged<uint16_t>;
  explicit MapFixture(uint32_t capacity)
      : layout(Map::Layout::for_capacity(capacity)), block(layout.total_size + 64), map(Map::init(base(), 8, layout)) {}
  std::byte* base() { return block.data(); }
  // layout must stay declared before block and map: members initialise in declaration order, block
  // takes its size from layout, and map starts 8 bytes into block.
  Map::Layout layout;
  std::vector<std::byte> block;
  Map map;
};

TEST(HashMap, FillsEverySlotThenRefusesUntilARemoval) {
  MapFixture f(64);
  for (uint32_t k = 0; k < 64; ++k) ASSERT_TRUE(f.map.put_no_clobber(f.base(), 1000 + k * 8, k)) << k;
  EXPECT_EQ(f.map.count(f.base()), 64u);
  EXPECT_EQ(f.map.put_no_clobber(f.base(), 5, 1).error(), Error::OutOfMemory);
  EXPECT_EQ(f.map.get_or_put(f.base(), 5).error(), Error::OutOfMemory);
  // A full map still finds its keys.
  const auto found = f.map.get_or_put(f.base(), 1000 + 8 * 7);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->found_existing);
  EXPECT_EQ(*found->value, 7);

  // Remembered before the removal so that the later find can prove the new key landed in the same
  // slot.
  const auto slot = f.map.find(f.base(), 1000 + 8 * 20);
  ASSERT_TRUE(slot);
  ASSERT_TRUE(f.map.remove(f.base(), 1000 + 8 * 20));
  EXPECT_EQ(f.map.get(f.base(), 1000 + 8 * 20), nullptr);
  const auto put = f.map.get_or_put(f.base(), 5);
  ASSERT_TRUE(put);
  EXPECT_FALSE(put->found_existing);
  *put->value = 99;
  EXPECT_EQ(f.map.find(f.base(), 5), slot);  // the removed slot is reused
  for (uint32_t k = 0; k < 64; ++k) {
    // Key 1000 + 20 * 8 = 1160 was removed above; the other 63 must have survived the removal and
    // the reuse.
    if (k == 20) continue;
    ASSERT_NE(f.map.get(f.base(), 1000 + k * 8), nullptr) << k;
    EXPECT_EQ(*f.map.get(f.base(), 1000 + k * 8), k);
  }
  EXPECT_EQ(*f.map.get(f.base(), 5), 99);
}

TEST(HashMap, EmptyMapHasNoRoom) {
  MapFixture f(0);
  EXPECT_EQ(f.layout.total_size, 16u);
  EXPECT_EQ(f.map.get(f.base(), 4), nullptr);
  EXPECT_EQ(f.map.put_no_clobber(f.base(), 4, 1).error(), Error::OutOfMemory);
  EXPECT_EQ(f.map.get_or_put(f.base(), 4).error(), Error::OutOfMemory);
}

TEST(HashMap, PutAssumeCapacityOverwritesAPresentKey) {
  MapFixture f(8);
  f.map.put_assume_capacity(f.base(), 40, 1);
  f.map.put_assume_capacity(f.base(), 40, 2);
  EXPECT_EQ(f.map.count(f.base()), 1u);
  EXPECT_EQ(*f.map.get(f.base(), 40), 2);
}

}  // namespace
}  // namespace halvane::terminal
