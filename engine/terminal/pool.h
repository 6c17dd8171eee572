#pragma once
// Pools of fixed-size items: a free list threaded through the free items and,
// behind it, buffers carved from a backing allocator. Memory goes back only
// when the pool is reset or released, so items keep their addresses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/allocator.h"
#include "terminal/page_allocator.h"

namespace halvane::terminal {

// Items of type T from a general allocator, in buffers of growing size.
template <class T>
class ItemPool {
 public:
  ItemPool() = default;
  ItemPool(const ItemPool&) = delete;
  ItemPool& operator=(const ItemPool&) = delete;
  ~ItemPool() { release(); }

  void set_allocator(Allocator& alloc) { alloc_ = &alloc; }

  // Puts n fresh items on the free list.
  bool preheat(size_t n) {
    if (n == 0) return true;
    Slot* buffer = static_cast<Slot*>(alloc_->allocate(n * sizeof(Slot), alignof(Slot)));
    if (buffer == nullptr) return false;
    buffers_.push_back({buffer, n});
    for (size_t i = 0; i < n; ++i) push(&buffer[i]);
    return true;
  }

  T* take() {
    if (free_ == nullptr && !preheat(buffers_.empty() ? 8 : buffers_.back().count * 2)) return nullptr;
    Slot* s = free_;
    free_ = s->next;
    return new (s->item) T{};
  }

  void give(T* item) { push(reinterpret_cast<Slot*>(item)); }

  void release() {
    for (const Buffer& b : buffers_) alloc_->free(b.slots, b.count * sizeof(Slot), alignof(Slot));
    buffers_.clear();
    free_ = nullptr;
  }

 private:
  union Slot {
    Slot* next;
    alignas(T) unsigned char item[sizeof(T)];
  };
  struct Buffer {
    Slot* slots;
    size_t count;
  };

  void push(Slot* s) {
    s->next = free_;
    free_ = s;
  }

  Allocator* alloc_ = &heap_allocator();
  std::vector<Buffer> buffers_;
  Slot* free_ = nullptr;
};

// Standard page blocks (589,824 bytes, 16 KiB aligned) from the page
// allocator. Every block on the free list is entirely zero.
class PageBlockPool {
 public:
  static constexpr size_t kBlockSize = 0x90000;

  PageBlockPool() = default;
  PageBlockPool(const PageBlockPool&) = delete;
  PageBlockPool& operator=(const PageBlockPool&) = delete;
  ~PageBlockPool() { release(); }

  void set_allocator(PageAllocator& alloc) { alloc_ = &alloc; }
  PageAllocator& allocator() const { return *alloc_; }

  bool preheat(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      std::byte* block = alloc_->allocate(kBlockSize);
      if (block == nullptr) return false;
      blocks_.push_back(block);
      push(block);
    }
    return true;
  }

  std::byte* take() {
    if (free_ == nullptr && !preheat(1)) return nullptr;
    std::byte* block = free_;
    std::memcpy(&free_, block, sizeof free_);
    std::byte* const none = nullptr;
    std::memcpy(block, &none, sizeof none);  // the link word; the rest is zero already
    return block;
  }

  // The caller has zeroed the block.
  void give(std::byte* block) { push(block); }

  void release() {
    for (std::byte* block : blocks_) alloc_->free(block, kBlockSize);
    blocks_.clear();
    free_ = nullptr;
  }

  // Returns a block that is in use straight to the page allocator.
  void drop(std::byte* block) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i] == block) {
        blocks_[i] = blocks_.back();
        blocks_.pop_back();
        alloc_->free(block, kBlockSize);
        return;
      }
    }
  }

  // Frees every block on the free list; blocks in use stay.
  void release_free() {
    while (free_ != nullptr) {
      std::byte* block = free_;
      std::memcpy(&free_, block, sizeof free_);
      for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i] == block) {
          blocks_[i] = blocks_.back();
          blocks_.pop_back();
          break;
        }
      }
      alloc_->free(block, kBlockSize);
    }
  }

  size_t block_count() const { return blocks_.size(); }

 private:
  void push(std::byte* block) {
    std::memcpy(block, &free_, sizeof free_);
    free_ = block;
  }

  PageAllocator* alloc_ = &mmap_page_allocator();
  std::vector<std::byte*> blocks_;
  std::byte* free_ = nullptr;
};

}  // namespace halvane::terminal
