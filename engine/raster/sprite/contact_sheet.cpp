/*
 * Draws every codepoint at every size into one grayscale image and saves such an image as a PNG
 * through libspng. Each size gets its own band of tiles, stacked from top to bottom, and the sheet
 * is as wide as its widest band. The pixels are row-major, one byte each, which is the layout the
 * writer hands to the encoder.
 */
#include "raster/sprite/contact_sheet.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>

#include "raster/sprite/test_support.h"

namespace halvane::font::sprite::testing {

namespace {
constexpr uint32_t kGap = 2;
constexpr uint8_t kTile = 40, kBackground = 0;
}  // namespace

// per_row must be at least 1 because it is a divisor. The row count rounds up: 10 codepoints at 4
// per row give (10 + 3) / 4 = 3 rows.
Sheet contact_sheet(std::span<const uint32_t> codepoints, std::span<const Metrics> sizes, uint32_t per_row) {
  Sheet s;
  const uint32_t rows = uint32_t((codepoints.size() + per_row - 1) / per_row);
  for (const Metrics& m : sizes) {
    s.width = std::max(s.width, kGap + per_row * (m.cell_width + kGap));
    // This band height must stay equal to the step added to top below, or tiles would land outside
    // the buffer sized from it.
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
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) {
    *error = "cannot make a PNG encoder";
    return false;
  }
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = sheet.width;
  ihdr.height = sheet.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  int rc = spng_set_ihdr(ctx, &ihdr);
  if (rc == 0)
    rc = spng_encode_image(ctx, sheet.pixels.data(), sheet.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  // The buffer returned by libspng belongs to the caller, so it outlives the context and is
  // released with free().
  void* png = rc == 0 ? spng_get_png_buffer(ctx, &size, &rc) : nullptr;
  spng_ctx_free(ctx);
  if (png == nullptr) {
    *error = std::string("PNG encoding failed: ") + spng_strerror(rc);
    return false;
  }
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(png, 1, size, f) == size;
  // fclose() comes first in the expression so that the file is closed even after a short write;
  // its result also reports a failed flush.
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  std::free(png);
  // Only this rename touches path, so a failed write leaves an existing file there as it was.
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    *error = "cannot write " + path;
  }
  return ok;
}

}  // namespace halvane::font::sprite::testing
