#pragma once
// Shaped runs kept by run hash, so a row whose text did not change is not
// shaped again: 256 sets picked by the hash's low byte, 8 entries each, least
// recently used first and replaced first.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "font/shaper.h"

namespace halvane::renderer {

class ShapingCache {
 public:
  static constexpr size_t kSets = 256;
  static constexpr size_t kWays = 8;

  // A hit becomes the most recently used entry of its set. The cells stay
  // valid until the next get or put.
  const std::vector<font::shape::Cell>* get(uint64_t hash);
  // Keeps a copy, evicting the set's least recently used entry when full.
  // Null when the copy could not be allocated.
  const std::vector<font::shape::Cell>* put(uint64_t hash, std::span<const font::shape::Cell> cells);
  void clear();

  size_t size() const;
  // The hashes of a set, least recently used first (for tests).
  std::vector<uint64_t> setHashes(uint8_t set) const;

 private:
  struct Entry {
    uint64_t hash = 0;
    std::vector<font::shape::Cell> cells;
  };
  struct Set {
    std::array<Entry, kWays> entries;
    uint8_t count = 0;
  };
  std::array<Set, kSets> sets_;
};

}  // namespace halvane::renderer
