// Page memory straight from the kernel in whole 16 KiB pages, named so that
// /proc/<pid>/maps and memory tools can attribute it ("[anon:halvane-240]").
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvane::os {

inline constexpr size_t kAllocPageSize = 16 * 1024;

class TaggedPageAllocator {
 public:
  // The page list tags its pages 240.
  explicit constexpr TaggedPageAllocator(uint8_t tag) : tag_(tag) {}

  // At least `length` bytes aligned to `alignment` (never less than 16 KiB);
  // null when the kernel has none.
  void* allocate(size_t length, size_t alignment = kAllocPageSize) const;
  // Keeps the memory in place: true when `new_length` fits its pages (a
  // smaller one gives the pages beyond back); false when it would grow.
  bool resize(void* memory, size_t old_length, size_t new_length) const;
  // As resize, with the memory's address or null.
  void* remap(void* memory, size_t old_length, size_t new_length) const;
  void free(void* memory, size_t length) const;

  uint8_t tag() const { return tag_; }

 private:
  uint8_t tag_;
};

}  // namespace halvane::os
