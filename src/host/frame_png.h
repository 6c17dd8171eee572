#pragma once
// A terminal's picture as the page can show it: a PNG in a data URL.

#include <cstdint>
#include <string>
#include <vector>

namespace kavel::host {

// `bgra`: `width` x `height` pixels, four bytes each, blue first, top row
// first (alpha ignored: terminals are opaque). "" when it cannot be encoded.
std::string png_data_url(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height);

}  // namespace kavel::host
