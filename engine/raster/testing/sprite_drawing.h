// Drawing single sprites for tests: a canvas sized as the face sizes it, the
// draw function run on it, and pixel access in cell coordinates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/sprite/face.h"

namespace halvane::font::sprite::testing {

// Metrics of a plausible font at a cell size: thin lines that thicken with the cell.
inline Metrics metrics_for(uint32_t w, uint32_t h, uint32_t box = 0) {
  Metrics m;
  m.cell_width = w;
  m.cell_height = h;
  m.box_thickness = box ? box : std::max(1u, (h + 8) / 16);
  m.underline_thickness = std::max(1u, h / 16);
  m.underline_position = h - std::max(1u, h / 8);
  m.strikethrough_thickness = m.underline_thickness;
  m.strikethrough_position = h / 2;
  m.overline_position = 0;
  m.overline_thickness = m.underline_thickness;
  m.cursor_thickness = std::max(1u, w / 8);
  return m;
}

// One drawn sprite; owns its canvas.
struct Drawn {
  Canvas canvas;
  raster::Error error = raster::Error::None;
  uint32_t width = 0, height = 0;

  Drawn() = default;
  Drawn(const Drawn&) = delete;
  Drawn& operator=(const Drawn&) = delete;
  Drawn(Drawn&& o) noexcept : canvas(o.canvas), error(o.error), width(o.width), height(o.height) {
    o.canvas.surface.buffer = nullptr;
  }
  ~Drawn() {
    if (canvas.surface.buffer != nullptr) canvas.surface.deinit(*canvas.allocator);
  }

  // Cell coordinates; 0 off the surface.
  uint8_t at(int32_t x, int32_t y) const {
    const int64_t px = int64_t(x) + canvas.padding_x, py = int64_t(y) + canvas.padding_y;
    if (px < 0 || py < 0 || px >= canvas.surface.width || py >= canvas.surface.height) return 0;
    return canvas.surface.bytes()[size_t(py) * size_t(canvas.surface.width) + size_t(px)];
  }
  // The cell as text: '.' empty, '#' 255, '+' anything between.
  std::string art() const {
    std::string out;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t v = at(int32_t(x), int32_t(y));
        out += v == 0 ? '.' : v == 255 ? '#' : '+';
      }
      out += '\n';
    }
    return out;
  }
};

inline Drawn draw(uint32_t codepoint, const Metrics& m, uint32_t cells = 1) {
  Drawn d;
  d.width = m.cell_width * cells;
  d.height = m.cell_height;
  auto c = make_canvas(heap_allocator(), d.width, d.height);
  if (!c) {
    d.error = c.error();
    return d;
  }
  d.canvas = *c;
  const DrawFn fn = Face::get_draw_fn(codepoint);
  if (fn != nullptr) d.error = fn(codepoint, d.canvas, d.width, d.height, m);
  return d;
}

// Every codepoint the face draws, in order.
inline std::vector<uint32_t> all_sprite_codepoints() {
  std::vector<uint32_t> out;
  for (uint32_t cp = 0; cp < 0x20000; ++cp)
    if (Face::get_draw_fn(cp) != nullptr) out.push_back(cp);
  for (uint32_t cp = kSpriteFirst; cp < kSpriteFirst + kSpriteCount; ++cp) out.push_back(cp);
  return out;
}

}  // namespace halvane::font::sprite::testing
