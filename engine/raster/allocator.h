// Where every allocating rasteriser operation takes its memory from.
#pragma once

#include <cstddef>

namespace halvane::raster {

class Allocator {
 public:
  virtual ~Allocator() = default;
  // nullptr when the memory cannot be had.
  virtual void* allocate(size_t bytes, size_t alignment) = 0;
  virtual void free(void* memory, size_t bytes, size_t alignment) = 0;
};

// The process heap.
Allocator& heap_allocator();

}  // namespace halvane::raster
