#include "terminal/page_allocator.h"

#include <sys/mman.h>

#include <cstdint>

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
};

}  // namespace

PageAllocator& mmapPageAllocator() {
  static MmapPageAllocator allocator;
  return allocator;
}

}  // namespace halvane::terminal
