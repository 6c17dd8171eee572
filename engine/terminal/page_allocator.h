#pragma once
// Where page blocks come from: zeroed memory, 16 KiB aligned, in whole pages.
// A stand-in over anonymous mmap until the platform's tagged page allocator is
// wired in; the page code only sees this interface.

#include <cstddef>

namespace halvane::terminal {

class PageAllocator {
 public:
  static constexpr size_t kAlignment = 16384;

  virtual ~PageAllocator() = default;
  // Null when no memory is available.
  virtual std::byte* allocate(size_t len) = 0;
  virtual void free(std::byte* block, size_t len) = 0;
  // Makes a block that is kept for reuse all zero again.
  virtual void zero(std::byte* block, size_t len);
  // Makes part of a block resident at once, ahead of writes that would
  // otherwise fault it in page by page. Only a hint: nothing changes in it.
  virtual void populate(std::byte* block, size_t len);
};

// Anonymous mappings straight from the kernel.
PageAllocator& mmapPageAllocator();

}  // namespace halvane::terminal
