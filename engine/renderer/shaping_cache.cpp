#include "renderer/shaping_cache.h"

#include <algorithm>
#include <new>

namespace halvane::renderer {

const std::vector<font::shape::Cell>* ShapingCache::get(uint64_t hash) {
  Set& set = sets_[hash & 0xFF];
  for (size_t i = set.count; i-- > 0;) {
    if (set.entries[i].hash != hash) continue;
    // Move it to the most recently used end; the ones after it move down.
    std::rotate(set.entries.begin() + i, set.entries.begin() + i + 1, set.entries.begin() + set.count);
    return &set.entries[set.count - 1].cells;
  }
  return nullptr;
}

const std::vector<font::shape::Cell>* ShapingCache::put(uint64_t hash, std::span<const font::shape::Cell> cells) {
  std::vector<font::shape::Cell> copy;
  try {
    copy.assign(cells.begin(), cells.end());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Set& set = sets_[hash & 0xFF];
  if (set.count == kWays) {
    std::rotate(set.entries.begin(), set.entries.begin() + 1, set.entries.end());
    --set.count;
  }
  Entry& entry = set.entries[set.count++];
  entry.hash = hash;
  entry.cells = std::move(copy);
  return &entry.cells;
}

void ShapingCache::clear() {
  for (Set& set : sets_) {
    for (Entry& e : set.entries) std::vector<font::shape::Cell>().swap(e.cells);
    set.count = 0;
  }
}

size_t ShapingCache::size() const {
  size_t n = 0;
  for (const Set& set : sets_) n += set.count;
  return n;
}

std::vector<uint64_t> ShapingCache::setHashes(uint8_t index) const {
  const Set& set = sets_[index];
  std::vector<uint64_t> out;
  for (size_t i = 0; i < set.count; ++i) out.push_back(set.entries[i].hash);
  return out;
}

}  // namespace halvane::renderer
