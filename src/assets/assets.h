#pragma once
// The page's files, compressed with brotli and compiled into the binary.

#include <cstddef>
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

}  // namespace kavel::assets
