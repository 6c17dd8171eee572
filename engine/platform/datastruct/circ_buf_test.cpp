/*
 * Checks the ring's contents and length through wrapping, deletion, growth and shrinking. Most
 * cases first move the tail or fill the ring, so that the index arithmetic meets its edge cases,
 * then compare what the iterator yields with the expected order.
 */
#include "platform/datastruct/circ_buf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::datastruct {
namespace {

// Takes the ring by non-const reference because iterator() is not const.
template <typename T>
std::vector<T> contents(CircBuf<T>& ring, typename CircBuf<T>::Direction direction = CircBuf<T>::Direction::forward) {
  std::vector<T> out;
  auto it = ring.iterator(direction);
  while (T* value = it.next()) out.push_back(*value);
  return out;
}

std::vector<char> chars(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CircBuf, ZeroCapacityGrowsToExactlyWhatIsAsked) {
  CircBuf<char> ring(char{0});
  ASSERT_TRUE(ring.init(0).ok());
  EXPECT_EQ(ring.len(), 0u);
  ASSERT_TRUE(ring.ensure_unused_capacity(5).ok());
  EXPECT_EQ(ring.capacity(), 5u);
  EXPECT_EQ(ring.len(), 0u);
  // Still empty, so the five slots already suffice and nothing is reallocated.
  ASSERT_TRUE(ring.ensure_unused_capacity(5).ok());
  EXPECT_EQ(ring.capacity(), 5u);
}

TEST(CircBuf, AppendWrapsAndIteratesBothWays) {
  CircBuf<char> ring(char{0});
  ASSERT_TRUE(ring.init(4).ok());
  ring.append_slice_assume_capacity(chars("abc"));
  ring.delete_oldest(2);
  // "c" sits in slot 2, so "d" goes to slot 3 and "ef" wraps to slots 0 and 1, filling the ring.
  ring.append_slice_assume_capacity(chars("def"));
  EXPECT_EQ(ring.len(), 4u);
  EXPECT_EQ(contents(ring), chars("cdef"));
  EXPECT_EQ(contents(ring, CircBuf<char>::Direction::reverse), chars("fedc"));
  auto [first, second] = ring.get_ptr_slice(0, 4);
  EXPECT_EQ(first.size() + second.size(), 4u);
  EXPECT_FALSE(second.empty());  // the range wraps
}

TEST(CircBuf, DeletingMoreThanTheLengthEmptiesAndZeroes) {
  CircBuf<char> ring(char{0});
  ASSERT_TRUE(ring.init(6).ok());
  // The dots mark all six slots, so slots that were never zeroed can be told apart later.
  ring.append_slice_assume_capacity(chars("......"));
  ring.clear();
  ring.append_slice_assume_capacity(chars("xyz"));
  ring.delete_oldest(5);
  EXPECT_EQ(ring.len(), 0u);
  // Every freed byte, also the two never written since the clear, is 0 now;
  // the sixth was not part of the deletion.
  ring.clear();
  // On an empty ring this claims all six slots without writing them, exposing the raw storage in
  // one range.
  auto [first, second] = ring.get_ptr_slice(0, 6);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(std::string(first.begin(), first.end()), std::string(5, '\0') + ".");
}

TEST(CircBuf, ResizeOfAWrappedRingKeepsOrderAndAppendsAfterTheNewest) {
  for (bool full : {false, true}) {
    CircBuf<int> ring;
    ASSERT_TRUE(ring.init(5).ok());
    ring.append_slice_assume_capacity(std::vector<int>{1, 2, 3, 4});
    ring.delete_oldest(3);
    // After the deletion 4 sits alone in slot 3. Both variants wrap: 4 to 6 leave two slots free,
    // while 4 to 8 fill all five and take the separate full branch in resize.
    ring.append_slice_assume_capacity(full ? std::vector<int>{5, 6, 7, 8} : std::vector<int>{5, 6});
    std::vector<int> before = contents(ring);
    ASSERT_TRUE(ring.resize(8).ok());
    EXPECT_EQ(contents(ring), before);
    // Lands in slot 5 after the full variant and slot 3 after the other, which shows that head_
    // was set correctly.
    ring.append_assume_capacity(9);
    before.push_back(9);
    EXPECT_EQ(contents(ring), before);
    EXPECT_EQ(ring.len(), before.size());
  }
}

TEST(CircBuf, ShrinkToTheLengthMakesItFull) {
  CircBuf<int> ring;
  ASSERT_TRUE(ring.init(8).ok());
  ring.append_slice_assume_capacity(std::vector<int>{1, 2, 3});
  // The new head_ is 3 % 3 = 0, equal to tail_, so only full_ separates this from an empty ring.
  ASSERT_TRUE(ring.resize(3).ok());
  EXPECT_EQ(ring.len(), 3u);
  EXPECT_EQ(contents(ring), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace halvane::datastruct
