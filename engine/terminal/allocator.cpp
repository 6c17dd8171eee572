/*
 * Serves the Allocator interface from the global aligned operator new and delete through one
 * function-local static instance; the nothrow form turns exhaustion into a null result.
 */
#include "terminal/allocator.h"

#include <new>

namespace halvane::terminal {
namespace {

class HeapAllocator final : public Allocator {
 public:
  void* allocate(size_t len, size_t alignment) override {
    return ::operator new(len, std::align_val_t(alignment), std::nothrow);
  }
  void free(void* p, size_t, size_t alignment) override { ::operator delete(p, std::align_val_t(alignment)); }
};

}  // namespace

Allocator& heapAllocator() {
  static HeapAllocator allocator;
  return allocator;
}

}  // namespace halvane::terminal
