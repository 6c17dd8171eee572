/*
 * Checks the three storage forms of a message: inline, heap copy and borrowed slice. Each is read
 * back through slice() and released with deinit(), which frees only a heap copy.
 */
#include "platform/datastruct/message_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::datastruct {
namespace {

using Needle = MessageData<uint8_t, 255>;

// Multiples of 7 modulo 256, so neighbouring bytes differ.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

TEST(MessageData, InlineUpToTheCapacityElseAHeapCopy) {
  // 255 is the last size stored inline and 256 the first that goes to the heap.
  for (size_t n : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{10'000}}) {
    std::vector<uint8_t> data = bytes(n);
    auto message = Needle::init(data);
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->tag, n <= 255 ? Needle::Tag::small : Needle::Tag::alloc) << n;
    auto slice = message->slice();
    EXPECT_EQ(std::vector<uint8_t>(slice.begin(), slice.end()), data);
    // The copy is the message's own: the sender may reuse its buffer.
    if (!data.empty()) data[0] ^= 0xFF;
    // For empty data this compares 0 with 1 and passes; otherwise the message still holds 0 while
    // the buffer now starts with 255.
    EXPECT_NE(message->slice().empty() ? 0 : message->slice()[0], data.empty() ? 1 : data[0]);
    message->deinit();
  }
}

TEST(MessageData, BorrowedDataIsNotCopied) {
  std::vector<uint8_t> data = bytes(300);
  Needle message = Needle::borrowed(data);
  EXPECT_EQ(message.tag, Needle::Tag::stable);
  // The same address proves that no copy was made.
  EXPECT_EQ(message.slice().data(), data.data());
  message.deinit();
}

}  // namespace
}  // namespace halvane::datastruct
