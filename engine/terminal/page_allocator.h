#pragma once
// Where page blocks come from: zeroed memory, 16 KiB aligned, in whole pages.
// The page code only sees this interface; the product's pages come from the
// platform's tagged page allocator, tests put their own in its place.

#include <cstddef>
#include <cstdint>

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

// Anonymous mappings straight from the kernel, tagged kPageListTag
// ("[anon:halvane-240]" in /proc/<pid>/maps where the kernel names them).
inline constexpr uint8_t kPageListTag = 240;
PageAllocator& mmap_page_allocator();

}  // namespace halvane::terminal
