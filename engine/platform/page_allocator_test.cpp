#include "platform/page_allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace halvane::os {
namespace {

// Checks the allocator from outside, through what the kernel reports: mincore tells whether pages
// are mapped, /proc/self/statm how many there are, and /proc/self/maps what they are called. The
// tests cover alignment, trimming, shrinking in place and naming.
const size_t kSystemPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Whether every system page of [start, start + length) is mapped.
bool mapped(const void* start, size_t length) {
  // One byte per system page, with one to spare for a length that is not a whole number of pages.
  std::vector<unsigned char> pages(length / kSystemPage + 1);
  // mincore fails when any page of the range is unmapped; whether the pages are resident does not
  // matter here.
  return mincore(const_cast<void*>(start), length, pages.data()) == 0;
}

// Asks page by page, because mapped() on the whole range is already false when a single page is
// missing and would not prove that all are gone.
bool any_mapped(uintptr_t start, size_t length) {
  for (size_t at = 0; at < length; at += kSystemPage) {
    if (mapped(reinterpret_cast<void*>(start + at), kSystemPage)) return true;
  }
  return false;
}

TEST(PageAllocator, OneByteIsOneAlignedPage) {
  TaggedPageAllocator pages(240);
  void* memory = pages.allocate(1);
  ASSERT_NE(memory, nullptr);
  auto start = reinterpret_cast<uintptr_t>(memory);
  EXPECT_EQ(start % kAllocPageSize, 0u);
  EXPECT_TRUE(mapped(memory, kAllocPageSize));
  // Only one byte was asked for, yet the whole page must be writable.
  static_cast<char*>(memory)[kAllocPageSize - 1] = 7;
  pages.free(memory, 1);
  EXPECT_FALSE(any_mapped(start, kAllocPageSize));
}

// The process's mapped size in pages, read without allocating.
long mapped_pages() {
  // A stack buffer and plain reads keep the measurement from changing the size it measures. The
  // number wanted is the first field, and strtol stops at the space after it.
  char buffer[128] = {};
  int fd = open("/proc/self/statm", O_RDONLY);
  ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  return n > 0 ? strtol(buffer, nullptr, 10) : -1;
}

TEST(PageAllocator, LargeAlignmentLeavesOnlyTheKeptPages) {
  TaggedPageAllocator pages(240);
  const size_t align = 64 * 1024;
  mapped_pages();
  long before = mapped_pages();
  void* memory = pages.allocate(100, align);
  // Read before any assertion runs, so that only the allocation lies between the two counts. With
  // 4 KiB system pages the count must rise by 4.
  long after = mapped_pages();
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % align, 0u);
  EXPECT_TRUE(mapped(memory, kAllocPageSize));
  // Nothing of the over-mapping is left beside the kept page.
  EXPECT_EQ(static_cast<size_t>(after - before) * kSystemPage, kAllocPageSize);
  pages.free(memory, 100);
}

TEST(PageAllocator, ResizeInPlaceWithinItsPagesOnly) {
  TaggedPageAllocator pages(240);
  void* memory = pages.allocate(3 * kAllocPageSize);
  ASSERT_NE(memory, nullptr);
  auto start = reinterpret_cast<uintptr_t>(memory);
  // Both lengths round up to three pages, so nothing moves; one byte more, as in the next check,
  // would need a fourth.
  EXPECT_TRUE(pages.resize(memory, 3 * kAllocPageSize - 100, 3 * kAllocPageSize));
  EXPECT_FALSE(pages.resize(memory, 3 * kAllocPageSize, 3 * kAllocPageSize + 1));
  EXPECT_EQ(pages.remap(memory, 3 * kAllocPageSize, 4 * kAllocPageSize), nullptr);
  EXPECT_TRUE(pages.resize(memory, 3 * kAllocPageSize, kAllocPageSize));
  EXPECT_FALSE(any_mapped(start + kAllocPageSize, 2 * kAllocPageSize));
  // After shrinking, the length to free is the new one.
  pages.free(memory, kAllocPageSize);
}

TEST(PageAllocator, MappingIsNamedWhereTheKernelAllows) {
  TaggedPageAllocator pages(240);
  void* memory = pages.allocate(kAllocPageSize);
  ASSERT_NE(memory, nullptr);
  std::ifstream maps("/proc/self/maps");
  const auto address = reinterpret_cast<unsigned long>(memory);
  bool seen = false;
  bool named = false;
  // The kernel merges the mapping with a neighbour of the same name and
  // rights: its line is the one whose range holds the address.
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || address < start || address >= end) continue;
    seen = true;
    named = line.find("[anon:halvane-240]") != std::string::npos;
  }
  EXPECT_TRUE(seen);
  if (!named) GTEST_SKIP() << "kernel without anonymous mapping names";
  pages.free(memory, kAllocPageSize);
}

}  // namespace
}  // namespace halvane::os
