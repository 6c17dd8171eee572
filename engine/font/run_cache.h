// Shaped runs kept by the run's hash (its text, cell count and face), so a
// renderer shapes a run once while it stays on screen.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "font/shaper.h"

namespace halvane::font::shaper {

class RunCache {
 public:
  explicit RunCache(size_t capacity = 4096) : capacity_(capacity) {}

  // The cached glyphs of a run; null when it was not shaped yet.
  const std::vector<shape::Cell>* get(uint64_t hash) const {
    auto it = runs_.find(hash);
    return it == runs_.end() ? nullptr : &it->second;
  }

  // Keeps a run's glyphs. A full cache starts over: screens change as a
  // whole far more often than they keep a few runs for long.
  const std::vector<shape::Cell>& put(uint64_t hash, std::span<const shape::Cell> cells) {
    if (runs_.size() >= capacity_) runs_.clear();
    return runs_[hash] = std::vector<shape::Cell>(cells.begin(), cells.end());
  }

  void clear() { runs_.clear(); }
  size_t size() const { return runs_.size(); }

 private:
  size_t capacity_;
  std::unordered_map<uint64_t, std::vector<shape::Cell>> runs_;
};

}  // namespace halvane::font::shaper
