#pragma once
// The general allocator the page list's node and pin pools draw from. A
// stand-in interface until the engine's own allocator is wired in.

#include <cstddef>

namespace halvane::terminal {

class Allocator {
 public:
  virtual ~Allocator() = default;
  // Null when no memory is available.
  virtual void* allocate(size_t len, size_t alignment) = 0;
  virtual void free(void* p, size_t len, size_t alignment) = 0;
};

Allocator& heapAllocator();

}  // namespace halvane::terminal
