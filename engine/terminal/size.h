#pragma once
// Offsets inside a page block. Nothing in a block holds a machine pointer, so a
// block can be copied or moved as bytes and stays valid.

#include <cstddef>
#include <cstdint>

namespace halvane::terminal::size {

using CellCountInt = uint16_t;
using OffsetInt = uint32_t;

// Byte offset from the block start to a T (or the first T of an array).
template <class T>
struct Offset {
  OffsetInt offset = 0;

  T* ptr(std::byte* base) const { return reinterpret_cast<T*>(base + offset); }
  const T* ptr(const std::byte* base) const { return reinterpret_cast<const T*>(base + offset); }
};

// An element count and the offset of the first element.
struct OffsetSlice {
  uint64_t len = 0;
  OffsetInt offset = 0;
};
static_assert(sizeof(OffsetSlice) == 16);

constexpr uint64_t align_forward(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

constexpr uint64_t align_backward(uint64_t value, uint64_t alignment) { return value / alignment * alignment; }

// The smallest power of two not below x; 0 stays 0.
constexpr uint64_t ceil_power_of_two(uint64_t x) {
  if (x == 0) return 0;
  uint64_t p = 1;
  while (p < x) p <<= 1;
  return p;
}

}  // namespace halvane::terminal::size
