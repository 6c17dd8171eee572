// Page blocks for fuzzed terminals: freed blocks are kept (poisoned, so a
// use after free is still reported) and handed out again zeroed. A fresh
// mapping per block costs page faults and TLB flushes that would otherwise
// take most of every run.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "terminal/page_allocator.h"

namespace fuzz {

class PageCache final : public halvane::terminal::PageAllocator {
 public:
  std::byte* allocate(size_t len) override;
  void free(std::byte* block, size_t len) override;
  void zero(std::byte* block, size_t len) override;

 private:
  static constexpr size_t kMaxKept = 256u << 20;
  std::map<size_t, std::vector<std::byte*>> kept_;
  size_t kept_bytes_ = 0;
};

halvane::terminal::PageAllocator& page_cache();

}  // namespace fuzz
