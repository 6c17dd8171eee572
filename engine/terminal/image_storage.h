#pragma once
// What the screen state keeps of a screen's kitty image storage: the dirty
// flag, the byte limit and the loading limits. The images and placements
// themselves belong to the kitty module, which builds on this one.

#include <cstdint>

namespace halvane::terminal {

struct ImageStorage {
  static constexpr uint64_t kDefaultLimit = 320'000'000;

  // Bits of the loading limits.
  static constexpr uint8_t kLoadFile = 1 << 0;
  static constexpr uint8_t kLoadTemporaryFile = 1 << 1;
  static constexpr uint8_t kLoadSharedMemory = 1 << 2;

  bool dirty = false;
  uint64_t total_limit = kDefaultLimit;
  uint8_t loading_limits = 0;
  // Incremented each time every placement is deleted (erase display).
  uint64_t placements_cleared = 0;

  void set_limit(uint64_t limit) { total_limit = limit; }
  void delete_all_placements() {
    ++placements_cleared;
    dirty = true;
  }
};

}  // namespace halvane::terminal
