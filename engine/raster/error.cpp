#include "raster/error.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "raster/allocator.h"

namespace halvane::raster {

const char* error_name(Error error) {
  switch (error) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::InvalidWidth: return "InvalidWidth";
    case Error::InvalidHeight: return "InvalidHeight";
    case Error::NoCurrentPoint: return "NoCurrentPoint";
    case Error::PathNotClosed: return "PathNotClosed";
    case Error::InvalidState: return "InvalidState";
    case Error::InvalidMatrix: return "InvalidMatrix";
  }
  return "Unknown";
}

void bug(const char* what) {
  std::fprintf(stderr, "%s. this is a bug, please report it\n", what);
  std::abort();
}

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

}  // namespace halvane::raster
