/*
 * Gives page tests a page with an owner, an allocator that tracks outstanding memory, and an
 * integrity check usable inside an expectation. `OwnedPage` creates its page from
 * `mmap_page_allocator()` and destroys it through the same allocator.
 */
#pragma once
// Test helpers: pages that free themselves, and readable integrity failures.

#include <gtest/gtest.h>

#include "terminal/page.h"
#include "terminal/page_allocator.h"

namespace halvane::terminal::testing {

// Page blocks drawn from the system and not yet given back, counted as the
// system's page allocator hands them out.
class LivePageAllocator final : public PageAllocator {
 public:
  // Only a successful allocation is counted. `live` is a sum of bytes, not blocks, and is
  // unsigned, so `free` must be given the same length or the total drifts or wraps.
  std::byte* allocate(size_t len) override {
    std::byte* block = mmap_page_allocator().allocate(len);
    if (block != nullptr) live += len;
    return block;
  }
  void free(std::byte* block, size_t len) override {
    live -= len;
    mmap_page_allocator().free(block, len);
  }
  void zero(std::byte* block, size_t len) override { mmap_page_allocator().zero(block, len); }
  void populate(std::byte* block, size_t len) override { mmap_page_allocator().populate(block, len); }
  uint64_t live = 0;
};

class OwnedPage {
 public:
  // A constructor cannot return an error, so a failed creation is recorded as a test failure and
  // `page_` stays as default-built.
  explicit OwnedPage(const Capacity& capacity, uint16_t rows = UINT16_MAX) {
    auto p = Page::create(mmap_page_allocator(), capacity, rows);
    if (!p) {
      ADD_FAILURE() << "page creation failed: " << error_name(p.error());
      return;
    }
    page_ = *p;
  }
  // Takes over the page: the destructor will destroy it, so the caller must not, and its memory
  // must come from `mmap_page_allocator()`.
  explicit OwnedPage(const Page& adopted) : page_(adopted) {}
  // Two copies would destroy the same memory twice.
  OwnedPage(const OwnedPage&) = delete;
  OwnedPage& operator=(const OwnedPage&) = delete;
  ~OwnedPage() {
    if (page_.memory.ptr != nullptr) page_.destroy(mmap_page_allocator());
  }

  Page& operator*() { return page_; }
  Page* operator->() { return &page_; }

 private:
  Page page_;
};

inline ::testing::AssertionResult page_is_sound(const Page& page, Page::RefCheck refs = Page::RefCheck::at_least) {
  const auto r = page.verify_integrity(refs);
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "integrity: " << error_name(r.error());
}

inline Capacity small_capacity(uint16_t cols, uint16_t rows) {
  // Only the columns and rows change; the other capacities keep their standard values.
  Capacity c = std_capacity;
  c.cols = cols;
  c.rows = rows;
  return c;
}

}  // namespace halvane::terminal::testing
