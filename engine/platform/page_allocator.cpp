#include "platform/page_allocator.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#ifndef PR_SET_VMA
#define PR_SET_VMA 0x53564d41
#define PR_SET_VMA_ANON_NAME 0
#endif

namespace halvane::os {
namespace {

// Where the next mapping would best go: just after the last one.
std::atomic<uintptr_t> address_hint{0};

// Maps memory in 16 KiB pages, names it, and gives back whatever it does not keep. allocate asks
// for more than it needs, picks an aligned start and unmaps both sides, so that resize and free
// can later work from the address and the length alone. The allocator stores only its tag; the one
// state shared by threads is address_hint. Here 1 becomes 16384 and 16385 becomes 32768 for a unit
// of 16384.
size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

size_t system_page() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void name_mapping(void* start, size_t length, uint8_t tag) {
  char name[32];
  snprintf(name, sizeof(name), "halvane-%u", static_cast<unsigned>(tag));
  // Kernels without anonymous-mapping names refuse this; the memory is fine.
  prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, reinterpret_cast<unsigned long>(start), length,
        reinterpret_cast<unsigned long>(name));
}

}  // namespace

void* TaggedPageAllocator::allocate(size_t length, size_t alignment) const {
  // Keeps the addition inside round_up from wrapping to a small size.
  if (length >= SIZE_MAX - kAllocPageSize) return nullptr;
  const size_t kept = round_up(length == 0 ? 1 : length, kAllocPageSize);
  // The kernel aligns to its own (smaller) page; ask for enough extra that an
  // aligned start lies inside the mapping.
  const size_t align = alignment < kAllocPageSize ? kAllocPageSize : alignment;
  size_t mapped = kept;
  // For 100 bytes aligned to 64 KiB with 4 KiB system pages this maps 16 + 60 = 76 KiB. At worst
  // the mapping begins 4 KiB past a boundary, and the 60 KiB skipped leave exactly the 16 KiB
  // kept.
  if (align > system_page()) mapped = round_up(kept + (align - system_page()), system_page());

  uintptr_t hint = address_hint.load(std::memory_order_relaxed);
  // Without MAP_FIXED the address is only a wish; the kernel may choose another.
  void* raw = mmap(reinterpret_cast<void*>(hint), mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED || raw == nullptr) return nullptr;

  uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
  uintptr_t start = (begin + align - 1) / align * align;
  if (start < begin) {
    munmap(raw, mapped);
    return nullptr;
  }
  if (start > begin) munmap(raw, start - begin);
  uintptr_t end = begin + mapped;
  if (end > start + kept) munmap(reinterpret_cast<void*>(start + kept), end - (start + kept));

  name_mapping(reinterpret_cast<void*>(start), kept, tag_);
  // Moves the hint only if no other thread has changed it since it was read. Relaxed order is
  // enough, as the value is a guess that guards no data.
  address_hint.compare_exchange_strong(hint, start + kept, std::memory_order_relaxed);
  return reinterpret_cast<void*>(start);
}

bool TaggedPageAllocator::resize(void* memory, size_t old_length, size_t new_length) const {
  // Lengths are compared in whole pages, so growth within the last page succeeds without a system
  // call.
  const size_t old_kept = round_up(old_length, kAllocPageSize);
  const size_t new_kept = round_up(new_length, kAllocPageSize);
  if (new_kept > old_kept) return false;
  if (new_kept < old_kept) munmap(static_cast<char*>(memory) + new_kept, old_kept - new_kept);
  return true;
}

void* TaggedPageAllocator::remap(void* memory, size_t old_length, size_t new_length) const {
  return resize(memory, old_length, new_length) ? memory : nullptr;
}

void TaggedPageAllocator::free(void* memory, size_t length) const {
  if (memory) munmap(memory, round_up(length, kAllocPageSize));
}

}  // namespace halvane::os
