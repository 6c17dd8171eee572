#pragma once
// The outline glyphs programs registered for private-use codepoints, one
// per codepoint, kept by the terminal for both screens. Capped in entries
// and bytes so that a program cannot make it grow without bound.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace halvane::terminal::glyph {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool on_curve = false;
};

// Where the glyph goes in its cells: codes as the font side's placement uses
// them (size 0 fit height, 2 fit inside, 4 stretch; align 1 start, 2 end,
// 3 centre), paddings as fractions of the cell.
struct Constraint {
  uint8_t size = 0;
  uint8_t align_horizontal = 3;
  uint8_t align_vertical = 3;
  float pad_top = 0, pad_left = 0, pad_right = 0, pad_bottom = 0;
  float relative_width = 1, relative_height = 1, relative_x = 0, relative_y = 0;
  float max_xy_ratio = 0;
  bool has_max_xy_ratio = false;
  uint8_t max_constraint_width = 2;
  uint8_t height = 0;
};

struct Entry {
  std::vector<uint16_t> contour_ends;
  std::vector<Point> points;
  Constraint constraint;
  uint32_t upm = 1000;
  uint32_t advance = 1000;
  uint32_t line_height = 1000;
  uint8_t cells = 1;

  size_t bytes() const { return sizeof(Entry) + contour_ends.size() * sizeof(uint16_t) + points.size() * sizeof(Point); }
};

class Glossary {
 public:
  static constexpr size_t kMaxEntries = 16384;
  static constexpr size_t kMaxBytes = 32u << 20;

  const Entry* find(uint32_t cp) const {
    const auto it = map_.find(cp);
    return it == map_.end() ? nullptr : &it->second;
  }
  // False, with the glossary unchanged, when the entry would pass a cap.
  // Replacing a codepoint's entry counts only the difference.
  bool store(uint32_t cp, Entry&& entry) {
    const auto it = map_.find(cp);
    const size_t old = it == map_.end() ? 0 : it->second.bytes();
    if (it == map_.end() && map_.size() >= kMaxEntries) return false;
    if (bytes_ - old + entry.bytes() > kMaxBytes) return false;
    bytes_ = bytes_ - old + entry.bytes();
    if (it != map_.end()) it->second = std::move(entry);
    else map_.emplace(cp, std::move(entry));
    return true;
  }
  void remove(uint32_t cp) {
    const auto it = map_.find(cp);
    if (it == map_.end()) return;
    bytes_ -= it->second.bytes();
    map_.erase(it);
  }
  // Every entry and the map's own storage.
  void clear_and_free() {
    std::unordered_map<uint32_t, Entry>().swap(map_);
    bytes_ = 0;
  }
  size_t size() const { return map_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  std::unordered_map<uint32_t, Entry> map_;
  size_t bytes_ = 0;
};

}  // namespace halvane::terminal::glyph
