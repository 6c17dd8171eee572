// Where the engine's allocating operations take their general memory from: the
// rasteriser's surfaces and paths, the page list's node and pin pools.
#pragma once

#include <cstddef>

namespace halvane {

class Allocator {
 public:
  virtual ~Allocator() = default;
  // nullptr when the memory cannot be had.
  virtual void* allocate(size_t bytes, size_t alignment) = 0;
  virtual void free(void* memory, size_t bytes, size_t alignment) = 0;
};

// The process heap.
Allocator& heap_allocator();

}  // namespace halvane
