#include "terminal/page_allocator.h"

#include <sys/mman.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/page_allocator.h"

namespace halvane::terminal {
namespace {

class MmapPageAllocator final : public PageAllocator {
 public:
  std::byte* allocate(size_t len) override {
    if (len == 0 || len > SIZE_MAX / 2) return nullptr;
    return static_cast<std::byte*>(pages_.allocate(len, kAlignment));
  }

  void free(std::byte* block, size_t len) override {
    if (block != nullptr) pages_.free(block, len);
  }

  // Whole pages are handed back to the kernel, which maps them as zero pages
  // again on the next touch: a recycled page costs no resident memory for
  // the parts it never writes.
  void zero(std::byte* block, size_t len) override {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = start + len;
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t last = end / page * page;
    if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
      std::memset(block, 0, len);
      return;
    }
    std::memset(block, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
  }

  // One call instead of a fault for each 4 KiB, in a virtual machine the
  // dearer part of writing fresh memory. Kernels before 5.14 refuse the
  // advice; their pages fault in as before.
  void populate(std::byte* block, size_t len) override {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + len;
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  }

 private:
  os::TaggedPageAllocator pages_{kPageListTag};
};

static_assert(PageAllocator::kAlignment == os::kAllocPageSize, "a page block is whole tagged pages");

}  // namespace

void PageAllocator::zero(std::byte* block, size_t len) { std::memset(block, 0, len); }

void PageAllocator::populate(std::byte*, size_t) {}

PageAllocator& mmap_page_allocator() {
  static MmapPageAllocator allocator;
  return allocator;
}

}  // namespace halvane::terminal
