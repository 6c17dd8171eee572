/*
 * Packs rectangles into a square pixel buffer and logs which rows were written. The nodes form a
 * skyline, ordered left to right over columns 1 to size - 2: reserve tries each node through
 * fit_at, picks the lowest place and raises the skyline there. The caller then hands the returned
 * region to set, which copies the pixels and logs the rows through changed, where
 * rows_changed_since later reads them. When reserve reports AtlasFull, grow adds room while
 * earlier regions keep their coordinates.
 */
#include "font/atlas.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace halvane::font {

size_t Atlas::bytes_per_pixel(Format format) {
  switch (format) {
    case Format::grayscale: return 1;
    case Format::bgr: return 3;
    case Format::bgra: return 4;
  }
  return 1;
}

Result<std::unique_ptr<Atlas>> Atlas::create(uint32_t size, Format format) {
  // A size of 3 leaves one usable pixel inside the border, at (1, 1); anything smaller leaves
  // none.
  if (size < 3) return Error::InvalidArgument;
  std::unique_ptr<Atlas> atlas(new (std::nothrow) Atlas(size, format));
  if (!atlas) return Error::OutOfMemory;
  try {
    atlas->nodes_.reserve(64);  // the first placements allocate nothing
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // A one-pixel border stays empty so sampling never bleeds between glyphs.
  atlas->nodes_.push_back({1, 1, size - 2});
  return atlas;
}

bool Atlas::fit_at(size_t index, uint32_t width, uint32_t height, uint32_t* y_out) const {
  const uint32_t limit = size_ - 1;
  if (uint64_t(nodes_[index].x) + width > limit) return false;
  uint32_t y = nodes_[index].y;
  uint32_t remaining = width;
  // The rectangle may span several nodes and has to rest on the one reaching furthest down, so y
  // only rises until the width is used up.
  for (size_t j = index; j < nodes_.size(); ++j) {
    y = std::max(y, nodes_[j].y);
    if (uint64_t(y) + height > limit) return false;
    remaining = remaining > nodes_[j].width ? remaining - nodes_[j].width : 0;
    if (remaining == 0) break;
  }
  *y_out = y;
  return true;
}

bool Atlas::has_pixels() {
  if (!data_.empty()) return true;
  try {
    data_.assign(size_t(size_) * size_ * bytes_per_pixel(format_), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

Result<Atlas::Region> Atlas::reserve(uint32_t width, uint32_t height) {
  if (width == 0 && height == 0) return Region{};
  if (nodes_.empty()) return Error::AtlasFull;
  if (!has_pixels()) return Error::OutOfMemory;

  constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
  uint32_t best_bottom = none, best_width = none;
  size_t best_index = 0;
  bool found = false;
  Region region{0, 0, width, height};
  for (size_t i = 0; i < nodes_.size(); ++i) {
    uint32_t y;
    if (!fit_at(i, width, height, &y)) continue;
    const uint32_t bottom = y + height;
    const uint32_t node_width = nodes_[i].width;
    // The lowest bottom edge wins, then the narrower node. The strict comparisons keep the
    // leftmost node on a full tie.
    if (bottom < best_bottom ||
        (bottom == best_bottom && node_width > 0 && node_width < best_width)) {
      best_bottom = bottom;
      best_width = node_width;
      best_index = i;
      region.x = nodes_[i].x;
      region.y = y;
      found = true;
    }
  }
  if (!found) return Error::AtlasFull;

  // The insertion is the one step here that can fail, and it comes before the cuts, so a failure
  // leaves the skyline as it was.
  try {
    nodes_.insert(nodes_.begin() + best_index, Node{region.x, region.y + height, width});
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  // Cut back the nodes the new one now covers.
  const uint32_t right = region.x + width;
  size_t i = best_index + 1;
  // For a rectangle over columns 11 to 60, right is 61: a node {11, 5, 10} shrinks to nothing and
  // is erased, then {21, 1, 42} becomes {61, 1, 2} and ends the loop.
  while (i < nodes_.size() && nodes_[i].x < right) {
    const uint32_t overlap = right - nodes_[i].x;
    nodes_[i].x = right;
    nodes_[i].width = nodes_[i].width > overlap ? nodes_[i].width - overlap : 0;
    if (nodes_[i].width > 0) break;
    nodes_.erase(nodes_.begin() + i);
  }

  // Neighbours at the same height become one.
  for (size_t k = 0; k + 1 < nodes_.size();) {
    if (nodes_[k].y == nodes_[k + 1].y) {
      nodes_[k].width += nodes_[k + 1].width;
      nodes_.erase(nodes_.begin() + k + 1);
    } else {
      ++k;
    }
  }
  return region;
}

void Atlas::set(Region region, const uint8_t* source) {
  if (region.width == 0 || region.height == 0 || !has_pixels()) return;
  const size_t bpp = bytes_per_pixel(format_);
  const size_t row_bytes = region.width * bpp;
  for (uint32_t r = 0; r < region.height; ++r) {
    // The region must lie inside the atlas and source must hold region.height * row_bytes bytes;
    // the copy relies on both.
    std::memcpy(&data_[((size_t(region.y) + r) * size_ + region.x) * bpp], source + r * row_bytes,
                row_bytes);
  }
  changed(region.y, region.y + region.height);
}

void Atlas::changed(uint32_t top, uint32_t bottom) {
  const size_t number = modified_.load() + 1;
  // The entry is filled in before the count goes up, so modified_ does not name a change that is
  // still unlogged. It replaces the change made kChangeLog changes earlier.
  changes_[number % kChangeLog] = {number, top, bottom};
  modified_.store(number);
}

std::optional<std::pair<uint32_t, uint32_t>> Atlas::rows_changed_since(size_t since) const {
  const size_t now = modified_.load();
  if (since > now || now - since > kChangeLog) return std::nullopt;
  uint32_t top = size_, bottom = 0;
  for (size_t n = since + 1; n <= now; ++n) {
    const Change& c = changes_[n % kChangeLog];
    // Counting starts at 1 and the first change is number 2, so asking since 0 finds no entry for
    // change 1 and ends here.
    if (c.number != n) return std::nullopt;
    top = std::min(top, c.top);
    bottom = std::max(bottom, c.bottom);
  }
  if (top >= bottom) return std::pair<uint32_t, uint32_t>{0, 0};
  return std::pair{top, std::min(bottom, size_)};
}

Status Atlas::grow(uint32_t new_size) {
  if (new_size == size_) return {};
  if (new_size < size_) return Error::InvalidArgument;  // the atlas never shrinks
  const size_t bpp = bytes_per_pixel(format_);
  std::vector<uint8_t> fresh;
  try {
    // Whatever can throw comes first, including room for the later push_back, so running out of
    // memory leaves pixels, size and placements unchanged.
    nodes_.reserve(nodes_.size() + 1);
    if (!data_.empty()) fresh.assign(size_t(new_size) * new_size * bpp, 0);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  const uint32_t old_size = size_;
  const size_t old_row = size_t(old_size) * bpp;
  // The first and last rows are empty border and are skipped. The others keep their coordinates
  // but get a new offset: growing from 8 to 16 at one byte per pixel moves row 1 from byte 8 to
  // byte 16.
  for (uint32_t row = 1; !data_.empty() && row + 1 < old_size; ++row) {
    std::memcpy(&fresh[size_t(row) * new_size * bpp], &data_[row * old_row], old_row);
  }
  data_.swap(fresh);
  size_ = new_size;
  // Every row moved.
  changed(0, new_size);
  // The old right border column and everything right of it are free at the top.
  nodes_.push_back({old_size - 1, 1, new_size - old_size});
  changed(0, new_size);
  resized_.fetch_add(1);
  return {};
}

}  // namespace halvane::font
