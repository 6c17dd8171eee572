#pragma once
// Fixed-size chunks inside a page block, tracked by a bitmap (1 = free).
// An allocation is a run of consecutive chunks, named by its first chunk's offset.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "terminal/error.h"
#include "terminal/size.h"

namespace halvane::terminal {

namespace bitmap_allocator {

// Finds n consecutive free chunks, claims them (clears their bits) and returns
// the index of the first; none when no such run exists.
std::optional<uint64_t> find_free_chunks(uint64_t* words, uint64_t count, uint64_t n);

}  // namespace bitmap_allocator

template <uint64_t ChunkSize>
struct BitmapAllocator {
  static constexpr uint64_t chunk_size = ChunkSize;

  // Sizes relative to the region start.
  struct Layout {
    uint64_t chunk_count = 0;
    uint64_t bitmap_count = 0;
    uint64_t chunks_start = 0;
    uint64_t total_size = 0;

    static Layout for_bytes(uint64_t bytes) {
      Layout l;
      l.chunk_count = (bytes + ChunkSize - 1) / ChunkSize;
      l.bitmap_count = (l.chunk_count + 63) / 64;
      l.chunks_start = l.bitmap_count * 8;
      // The chunk area is chunk count x chunk size x chunk size bytes; only the
      // first chunk count x chunk size are ever handed out.
      l.total_size = l.chunks_start + l.chunk_count * ChunkSize * ChunkSize;
      return l;
    }
  };

  uint64_t bitmap_count = 0;
  size::Offset<uint64_t> bitmap;
  size::Offset<std::byte> chunks;
  // Whether a chunk was ever handed out: until then the chunk area is as the
  // block came, zero and, in a block from the system, not yet resident.
  bool used = false;

  // Marks every chunk free. Bits past the chunk count start taken: they would
  // name chunks that are not there.
  static BitmapAllocator init(std::byte* base, uint64_t region, const Layout& layout) {
    BitmapAllocator a;
    a.bitmap_count = layout.bitmap_count;
    a.bitmap.offset = static_cast<size::OffsetInt>(region);
    a.chunks.offset = static_cast<size::OffsetInt>(region + layout.chunks_start);
    uint64_t* words = a.bitmap.ptr(base);
    for (uint64_t w = 0; w < layout.bitmap_count; ++w) {
      const uint64_t first = w * 64;
      const uint64_t free_bits = layout.chunk_count - first;
      words[w] = free_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << free_bits) - 1;
    }
    return a;
  }

  static uint64_t chunks_for(uint64_t bytes) { return (bytes + ChunkSize - 1) / ChunkSize; }

  // Offset of the first chunk of a fresh run for n bytes. Zero bytes need no chunk.
  Result<size::OffsetInt> alloc(std::byte* base, uint64_t bytes) {
    const uint64_t n = chunks_for(bytes);
    if (n == 0) return chunks.offset;
    const auto index = bitmap_allocator::find_free_chunks(bitmap.ptr(base), bitmap_count, n);
    if (!index) return Error::OutOfMemory;
    used = true;
    return static_cast<size::OffsetInt>(chunks.offset + *index * ChunkSize);
  }

  void free(std::byte* base, size::OffsetInt offset, uint64_t bytes) {
    const uint64_t n = chunks_for(bytes);
    uint64_t chunk = (offset - chunks.offset) / ChunkSize;
    uint64_t* words = bitmap.ptr(base);
    for (uint64_t i = 0; i < n; ++i, ++chunk) words[chunk / 64] |= uint64_t{1} << (chunk % 64);
  }

  uint64_t free_chunks(const std::byte* base) const {
    uint64_t total = 0;
    const uint64_t* words = bitmap.ptr(base);
    for (uint64_t w = 0; w < bitmap_count; ++w) total += std::popcount(words[w]);
    return total;
  }

  bool is_free(const std::byte* base, uint64_t chunk) const {
    return (bitmap.ptr(base)[chunk / 64] >> (chunk % 64)) & 1;
  }

  uint64_t chunk_index(size::OffsetInt offset) const { return (offset - chunks.offset) / ChunkSize; }
};

}  // namespace halvane::terminal
