/*
 * Serves the engine's general memory from the C++ runtime's aligned, non-throwing operator new,
 * raising a request for zero bytes to one, through a single instance built on first use.
 */
#include "platform/allocator.h"

#include <new>

namespace halvane {
namespace {

class HeapAllocator final : public Allocator {
 public:
  void* allocate(size_t bytes, size_t alignment) override {
    return ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t(alignment), std::nothrow);
  }
  void free(void* memory, size_t, size_t alignment) override {
    ::operator delete(memory, std::align_val_t(alignment));
  }
};

}  // namespace

Allocator& heap_allocator() {
  static HeapAllocator heap;
  return heap;
}

}  // namespace halvane
