/*
 * Recycles page blocks by exact length: allocate takes the block of that length freed last, and
 * free keeps blocks while their total stays within kMaxKept; otherwise both go to the mmap
 * allocator.
 */
#include "support/page_cache.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

namespace fuzz {

std::byte* PageCache::allocate(size_t len) {
  auto it = kept_.find(len);
  if (it == kept_.end() || it->second.empty()) return halvane::terminal::mmap_page_allocator().allocate(len);
  std::byte* block = it->second.back();
  it->second.pop_back();
  kept_bytes_ -= len;
  // Has to come before the memset, which AddressSanitizer would report on a poisoned block.
  ASAN_UNPOISON_MEMORY_REGION(block, len);
  std::memset(block, 0, len);
  return block;
}

void PageCache::free(std::byte* block, size_t len) {
  if (block == nullptr) return;
  if (kept_bytes_ + len > kMaxKept) return halvane::terminal::mmap_page_allocator().free(block, len);
  ASAN_POISON_MEMORY_REGION(block, len);
  kept_[len].push_back(block);
  kept_bytes_ += len;
}

void PageCache::zero(std::byte* block, size_t len) { std::memset(block, 0, len); }

halvane::terminal::PageAllocator& page_cache() {
  static PageCache cache;
  return cache;
}

}  // namespace fuzz
