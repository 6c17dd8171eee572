// Variable-length data inside a fixed-size message: inline up to N elements,
// a borrowed slice, or an owned heap copy that the receiver frees.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>

#include "platform/error.h"

namespace halvane::datastruct {

template <typename T, size_t N>
struct MessageData {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(N <= 255, "the inline length is one byte");

  enum class Tag : uint8_t { small = 0, stable = 1, alloc = 2 };

  union {
    struct {
      T data[N];
      uint8_t length;
    } small;
    std::span<const T> stable;
    std::span<T> alloc;
  };
  Tag tag = Tag::small;

  MessageData() : small{} {}

  // Copies `data`: inline when it fits, else onto the heap.
  static Result<MessageData> init(std::span<const T> data) {
    MessageData message;
    if (data.size() <= N) {
      if (!data.empty()) std::memcpy(message.small.data, data.data(), data.size_bytes());
      message.small.length = static_cast<uint8_t>(data.size());
      return message;
    }
    T* copy = static_cast<T*>(std::malloc(data.size_bytes()));
    if (!copy) return Error::OutOfMemory;
    std::memcpy(copy, data.data(), data.size_bytes());
    message.alloc = std::span<T>(copy, data.size());
    message.tag = Tag::alloc;
    return message;
  }

  // Data the sender guarantees outlives the message.
  static MessageData borrowed(std::span<const T> data) {
    MessageData message;
    message.stable = data;
    message.tag = Tag::stable;
    return message;
  }

  std::span<const T> slice() const {
    switch (tag) {
      case Tag::small:
        return std::span<const T>(small.data, small.length);
      case Tag::stable:
        return stable;
      case Tag::alloc:
        return std::span<const T>(alloc.data(), alloc.size());
    }
    return {};
  }

  // Frees the heap copy; the other forms own nothing.
  void deinit() {
    if (tag == Tag::alloc) std::free(alloc.data());
    tag = Tag::small;
    small.length = 0;
  }
};

}  // namespace halvane::datastruct
