// A contact sheet of sprites for a person to look at: every sprite's cell
// side by side on a grey tile, written as a grayscale PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/sprite/metrics.h"

namespace halvane::font::sprite::testing {

struct Sheet {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // one byte per pixel, rows packed
};

// The sprites of `codepoints` in rows of `per_row` cells, one grid per metrics, one above the other.
Sheet contact_sheet(std::span<const uint32_t> codepoints, std::span<const Metrics> sizes, uint32_t per_row);

// Written whole (a temporary file renamed over the target); false with a message on failure.
bool write_gray_png(const std::string& path, const Sheet& sheet, std::string* error);

}  // namespace halvane::font::sprite::testing
