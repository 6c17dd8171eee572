#pragma once
// RGBA8 PNG files for golden images.

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::renderer::gl::testing {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Written with kitty::testing::write_png. Width 0 when the file is missing or
// not a PNG.
Image read_png(const std::string& path);

}  // namespace halvane::renderer::gl::testing
