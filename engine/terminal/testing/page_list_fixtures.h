#pragma once
// Test helpers for page lists: allocators that count, rows numbered by their
// first cell, and a list record that counts its pages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "terminal/page_list.h"

namespace halvane::terminal::testing {

class CountingAllocator final : public Allocator {
 public:
  void* allocate(size_t len, size_t alignment) override {
    ++allocations;
    return heap_allocator().allocate(len, alignment);
  }
  void free(void* p, size_t len, size_t alignment) override {
    ++frees;
    heap_allocator().free(p, len, alignment);
  }
  int allocations = 0;
  int frees = 0;
};

class CountingPageAllocator final : public PageAllocator {
 public:
  std::byte* allocate(size_t len) override {
    ++allocations;
    return mmap_page_allocator().allocate(len);
  }
  void free(std::byte* block, size_t len) override {
    ++frees;
    mmap_page_allocator().free(block, len);
  }
  int allocations = 0;
  int frees = 0;
};

// Gives memory until `remaining` allocations have been made, then none.
class FailingPageAllocator final : public PageAllocator {
 public:
  std::byte* allocate(size_t len) override {
    if (remaining == 0) return nullptr;
    --remaining;
    return mmap_page_allocator().allocate(len);
  }
  void free(std::byte* block, size_t len) override { mmap_page_allocator().free(block, len); }
  int remaining = 1000000;
};

// Every tracked pin names a row of a page in the list.
inline ::testing::AssertionResult pins_are_valid(const PageList& list) {
  for (const PageList::Pin* p : list.tracked_pins) {
    bool found = false;
    for (auto* n = list.first; n != nullptr; n = n->next) found = found || n == p->node;
    if (!found) return ::testing::AssertionFailure() << "a pin names a page not in the list";
    if (p->y >= p->node->page.size.rows) return ::testing::AssertionFailure() << "a pin is below its page's rows";
  }
  return ::testing::AssertionSuccess();
}

inline size_t page_count(const PageList& list) {
  size_t n = 0;
  for (auto* node = list.first; node != nullptr; node = node->next) ++n;
  return n;
}

// Writes a number into the first cell of a row, to recognise it later.
inline void label(const PageList::Pin& row, uint32_t n) { row.node->page.get_cells(row.row())[0].set_codepoint(n); }
inline uint32_t label_of(const PageList::Pin& row) { return row.node->page.get_cells(row.row())[0].codepoint(); }

inline PageList::Pin last_row(const PageList& list) {
  return PageList::Pin{list.last, static_cast<uint16_t>(list.last->page.size.rows - 1), 0, false};
}

// Grows the list by n rows, labelling each new last row with the next number.
inline void grow_labelled(PageList& list, uint32_t n, uint32_t& counter) {
  for (uint32_t i = 0; i < n; ++i) {
    const auto grown = list.grow();
    ASSERT_TRUE(grown) << error_name(grown.error());
    ASSERT_EQ(label_of(last_row(list)), 0u) << "a grown row must be blank";
    label(last_row(list), counter++);
  }
}

// Labels every row of a fresh list 1, 2, ... from the top.
inline uint32_t label_all(PageList& list) {
  uint32_t n = 1;
  for (auto* node = list.first; node != nullptr; node = node->next) {
    for (uint16_t y = 0; y < node->page.size.rows; ++y) label(PageList::Pin{node, y, 0, false}, n++);
  }
  return n;
}

}  // namespace halvane::terminal::testing
