/*
 * Checks the bitmap search on bare words first, then the chunk allocator built on it over a real
 * block. The search tests compare the words left behind as well as the returned index, since
 * claiming bits is half of what the search does.
 */
#include "terminal/bitmap_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvane::terminal {
namespace {

using bitmap_allocator::find_free_chunks;

uint64_t bits_set(std::initializer_list<int> positions) {
  uint64_t w = 0;
  for (int p : positions) w |= uint64_t{1} << p;
  return w;
}

TEST(FindFreeChunks, RunsInsideOneWord) {
  const struct {
    const char* what;
    uint64_t word;
    uint64_t n;
    std::optional<uint64_t> first;
    uint64_t after;
  } cases[] = {
      {"single takes the lowest free bit", bits_set({3, 9}), 1, 3, bits_set({9})},
      {"three from bits 0,1,4,5,6", bits_set({0, 1, 4, 5, 6}), 3, 4, bits_set({0, 1})},
      {"two at the top", bits_set({62, 63}), 2, 62, 0},
      {"no run of three", bits_set({0, 1, 3, 4}), 3, std::nullopt, bits_set({0, 1, 3, 4})},
      {"a whole word", ~uint64_t{0}, 64, 0, 0},
      {"nothing free", 0, 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    uint64_t word = c.word;
    EXPECT_EQ(find_free_chunks(&word, 1, c.n), c.first) << c.what;
    EXPECT_EQ(word, c.after) << c.what;
  }
}

TEST(FindFreeChunks, ShortRunsNeverStraddleWords) {
  // The two free bits are neighbours, chunks 63 and 64, yet a run of two is looked for within one
  // word only.
  uint64_t words[2] = {bits_set({63}), bits_set({0})};
  EXPECT_EQ(find_free_chunks(words, 2, 2), std::nullopt);
  EXPECT_EQ(words[0], bits_set({63}));
  EXPECT_EQ(words[1], bits_set({0}));
}

TEST(FindFreeChunks, LongRunsStartAtTheTopOfAWord) {
  // 70 chunks: 6 at the top of word 0 and 64 in word 1.
  uint64_t words[3] = {~uint64_t{0} << 58, ~uint64_t{0}, ~uint64_t{0}};
  EXPECT_EQ(find_free_chunks(words, 3, 70), 58u);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], ~uint64_t{0});

  // The low bits of a word do not start a long run.
  uint64_t low[2] = {0xff, ~uint64_t{0}};
  // Word 0 has no free top bit, so the search moves to word 1, whose 64 chunks leave 6 to find
  // past the end.
  EXPECT_EQ(find_free_chunks(low, 2, 70), std::nullopt);

  // A partly used middle word makes the search resume past it.
  uint64_t gap[4] = {~uint64_t{0}, ~uint64_t{0} ^ 1, ~uint64_t{0}, ~uint64_t{0}};
  // From word 0 the run needs word 1 whole, but its bit 0 is taken. Restarting there gives 63 + 64
  // + 3 = 130 chunks, which is why gap[3] loses its three low bits.
  EXPECT_EQ(find_free_chunks(gap, 4, 130), 64u + 1);  // the top 63 of word 1 and on
  EXPECT_EQ(gap[0], ~uint64_t{0});
  EXPECT_EQ(gap[1], 0u);
  EXPECT_EQ(gap[2], 0u);
  EXPECT_EQ(gap[3], ~uint64_t{0} << 3);
}

TEST(FindFreeChunks, LongRunPastTheLastWordIsNone) {
  uint64_t words[2] = {~uint64_t{0}, ~uint64_t{0}};
  // The two words hold 128 chunks, one short of the request, and word 0 must come out untouched.
  EXPECT_EQ(find_free_chunks(words, 2, 129), std::nullopt);
  EXPECT_EQ(words[0], ~uint64_t{0});
}

TEST(BitmapAllocator, AllocFreeRoundTrip) {
  using A = BitmapAllocator<16>;
  const auto layout = A::Layout::for_bytes(128 * 16);
  std::vector<std::byte> block(layout.total_size);
  A a = A::init(block.data(), 0, layout);
  EXPECT_EQ(a.free_chunks(block.data()), 128u);

  const auto one = a.alloc(block.data(), 10);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, a.chunks.offset);
  const auto five = a.alloc(block.data(), 80);  // 5 chunks after the first
  ASSERT_TRUE(five);
  EXPECT_EQ(*five, a.chunks.offset + 16);
  EXPECT_EQ(a.free_chunks(block.data()), 122u);
  // free takes the byte count again because it works out the number of chunks from it: 80 bytes
  // give 5.
  a.free(block.data(), *one, 10);
  a.free(block.data(), *five, 80);
  EXPECT_EQ(a.free_chunks(block.data()), 128u);

  // 128 chunks exceed one word, so this request goes through the long-run search.
  const auto all = a.alloc(block.data(), 128 * 16);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, a.chunks.offset);
  EXPECT_EQ(a.alloc(block.data(), 1).error(), Error::OutOfMemory);
  a.free(block.data(), *all, 128 * 16);

  // 64 chunks fill word 0; 65 more would have to run past the last word.
  const auto big = a.alloc(block.data(), 64 * 16);
  ASSERT_TRUE(big);
  EXPECT_EQ(a.alloc(block.data(), 65 * 16).error(), Error::OutOfMemory);
}

}  // namespace
}  // namespace halvane::terminal
