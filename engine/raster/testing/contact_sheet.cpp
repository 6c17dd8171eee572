/*
 * Draws every sprite at every size into one gray image and writes it as a PNG. A first pass over
 * the sizes fixes the sheet's dimensions, and a second draws one grid per size below the last.
 */
#include "raster/testing/contact_sheet.h"

#include <algorithm>

#include "kitty/testing/encoders.h"
#include "raster/testing/sprite_drawing.h"

namespace halvane::font::sprite::testing {

namespace {
constexpr uint32_t kGap = 2;
constexpr uint8_t kTile = 40, kBackground = 0;
}  // namespace

Sheet contact_sheet(std::span<const uint32_t> codepoints, std::span<const Metrics> sizes, uint32_t per_row) {
  Sheet s;
  // Rounds up so that a part-filled last row gets its space; per_row must not be zero.
  const uint32_t rows = uint32_t((codepoints.size() + per_row - 1) / per_row);
  for (const Metrics& m : sizes) {
    s.width = std::max(s.width, kGap + per_row * (m.cell_width + kGap));
    // The drawing pass moves `top` by this same amount, so both must change together or pixels
    // land outside the sheet. Two rows of 16-pixel cells take 2 + 2 * 18 + 8 = 46.
    s.height += kGap + rows * (m.cell_height + kGap) + 4 * kGap;
  }
  s.pixels.assign(size_t(s.width) * s.height, kBackground);
  uint32_t top = kGap;
  for (const Metrics& m : sizes) {
    for (size_t i = 0; i < codepoints.size(); ++i) {
      const uint32_t x0 = kGap + uint32_t(i % per_row) * (m.cell_width + kGap);
      const uint32_t y0 = top + uint32_t(i / per_row) * (m.cell_height + kGap);
      const Drawn d = draw(codepoints[i], m);
      for (uint32_t y = 0; y < m.cell_height; ++y)
        for (uint32_t x = 0; x < m.cell_width; ++x)
          s.pixels[size_t(y0 + y) * s.width + x0 + x] = std::max(kTile, d.at(int32_t(x), int32_t(y)));
    }
    top += kGap + rows * (m.cell_height + kGap) + 4 * kGap;
  }
  return s;
}

bool write_gray_png(const std::string& path, const Sheet& sheet, std::string* error) {
  *error = kitty::testing::write_png(path, sheet.width, sheet.height, 1, sheet.pixels);
  return error->empty();
}

}  // namespace halvane::font::sprite::testing
