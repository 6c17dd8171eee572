// A square pixel buffer that rendered glyphs are packed into with a skyline
// packer, so the renderer can draw a frame's glyphs from one texture.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace halvane::font {

class Atlas {
 public:
  enum class Format : uint8_t { grayscale = 0, bgr = 1, bgra = 2 };

  struct Region {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Region&) const = default;
  };

  // Over columns [x, x + width) every row from y downwards is free.
  struct Node {
    uint32_t x = 0, y = 0, width = 0;
    bool operator==(const Node&) const = default;
  };

  static Result<std::unique_ptr<Atlas>> create(uint32_t size, Format format);
  ~Atlas() = default;
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  static size_t bytes_per_pixel(Format format);

  // Places a width x height rectangle; only the nodes change, the caller writes.
  Result<Region> reserve(uint32_t width, uint32_t height);

  // Copies a packed source image of the region's size and format into it.
  void set(Region region, const uint8_t* source);

  // Enlarges to new_size keeping every pixel and placement.
  Status grow(uint32_t new_size);

  uint32_t size() const { return size_; }
  Format format() const { return format_; }
  // Empty until the first placement: most terminals never place a glyph in
  // their colour atlas.
  const std::vector<uint8_t>& data() const { return data_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  size_t modified() const { return modified_.load(); }
  size_t resized() const { return resized_.load(); }

  // The pixel rows [first, second) that every change after `since` (an
  // earlier modified()) wrote, so a copy that far behind need refresh only
  // those; nothing when the changes are no longer all known (copy it all).
  std::optional<std::pair<uint32_t, uint32_t>> rows_changed_since(size_t since) const;

 private:
  Atlas(uint32_t size, Format format) : size_(size), format_(format) {}
  bool fit_at(size_t index, uint32_t width, uint32_t height, uint32_t* y) const;
  // Gives the atlas its pixels, all zero, unless it has them already.
  bool has_pixels();
  // Counts a change of rows [top, bottom).
  void changed(uint32_t top, uint32_t bottom);

  // The rows of the most recent changes, by change number modulo the size.
  struct Change {
    size_t number = 0;
    uint32_t top = 0, bottom = 0;
  };
  static constexpr size_t kChangeLog = 512;
  std::array<Change, kChangeLog> changes_{};

  std::vector<uint8_t> data_;
  std::vector<Node> nodes_;
  uint32_t size_;
  Format format_;
  std::atomic<size_t> modified_{1};
  std::atomic<size_t> resized_{0};
};

}  // namespace halvane::font
