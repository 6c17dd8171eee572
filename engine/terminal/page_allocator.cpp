#include "terminal/page_allocator.h"

#include <sys/mman.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace halvane::terminal {
namespace {

size_t roundUp(size_t len) { return (len + PageAllocator::kAlignment - 1) / PageAllocator::kAlignment * PageAllocator::kAlignment; }

class MmapPageAllocator final : public PageAllocator {
 public:
  std::byte* allocate(size_t len) override {
    if (len == 0 || len > SIZE_MAX / 2) return nullptr;
    const size_t kept = roundUp(len);
    // Map one alignment more so an aligned start lies inside, then trim.
    const size_t mapped = kept + kAlignment;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kAlignment - 1) / kAlignment * kAlignment;
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + kept) munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
    return reinterpret_cast<std::byte*>(aligned);
  }

  void free(std::byte* block, size_t len) override {
    if (block != nullptr) munmap(block, roundUp(len));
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
};

}  // namespace

void PageAllocator::zero(std::byte* block, size_t len) { std::memset(block, 0, len); }

void PageAllocator::populate(std::byte*, size_t) {}

PageAllocator& mmapPageAllocator() {
  static MmapPageAllocator allocator;
  return allocator;
}

}  // namespace halvane::terminal
