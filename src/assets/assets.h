#pragma once
// The page's files, compressed with brotli and compiled into the binary.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavel::assets {

struct Asset {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view brotli;        // the compressed bytes
  size_t size;                    // the uncompressed size
};

// The asset served at `path` (starting with "/"), or nullptr.
const Asset* find(std::string_view path);

// Every asset, sorted by path.
std::span<const Asset> all();

// The default window icon: 32 by 32 pixels, RGBA, 8 bits per channel, row by row.
struct WindowIcon {
  uint32_t width;
  uint32_t height;
  std::string_view rgba;
};
const WindowIcon& window_icon();

}  // namespace kavel::assets
