// A surface's geometry in pixels and the grid it gives. The renderer keeps
// the same record; it lives here because the I/O side is built first.
#pragma once

#include <algorithm>
#include <cstdint>

namespace halvane::termio {

struct GridSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
  bool operator==(const GridSize&) const = default;
};

struct PixelSize {
  uint32_t width = 1;
  uint32_t height = 1;
  bool operator==(const PixelSize&) const = default;
};

struct Padding {
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t left = 0;
  uint32_t right = 0;
  bool operator==(const Padding&) const = default;
};

struct Size {
  PixelSize screen;
  PixelSize cell;
  Padding padding;

  // The screen minus the padding, never below zero.
  PixelSize text_area() const {
    const uint32_t horizontal = padding.left + padding.right;
    const uint32_t vertical = padding.top + padding.bottom;
    return {screen.width > horizontal ? screen.width - horizontal : 0,
            screen.height > vertical ? screen.height - vertical : 0};
  }

  // Beyond any screen's worth of cells; a larger surface leaves the rest
  // blank instead of making the terminal's pages and every frame huge.
  static constexpr uint32_t kMaxColumns = 1024;
  static constexpr uint32_t kMaxRows = 512;

  // Columns and rows that fit the text area, each at least 1 and at most
  // the limits above.
  GridSize grid() const {
    const PixelSize area = text_area();
    const uint32_t cols = cell.width ? area.width / cell.width : 1;
    const uint32_t rows = cell.height ? area.height / cell.height : 1;
    return {static_cast<uint16_t>(std::clamp<uint32_t>(cols, 1, kMaxColumns)),
            static_cast<uint16_t>(std::clamp<uint32_t>(rows, 1, kMaxRows))};
  }

  bool operator==(const Size&) const = default;
};

}  // namespace halvane::termio
