/*
 * Reorders blue-first pixels into RGB without alpha, encodes them as PNG and appends that in
 * base64 to a data URL prefix.
 */
#include "host/frame_png.h"

#include "commands/projects/base64.h"
#include "kitty/png.h"

namespace kavel::host {

std::string png_data_url(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
  // Widened to size_t before multiplying, so large sizes do not wrap at 32 bits; surplus bytes are
  // ignored.
  if (width == 0 || height == 0 || bgra.size() < size_t(width) * height * 4) return "";
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
    rgb[o] = bgra[i + 2];
    rgb[o + 1] = bgra[i + 1];
    rgb[o + 2] = bgra[i];
  }
  // Shown at once while a menu or dialog opens: speed over size.
  const std::vector<uint8_t> png =
      halvane::kitty::png::encode(width, height, 3, rgb, halvane::kitty::png::Compression::fast);
  if (png.empty()) return "";
  std::string url = "data:image/png;base64,";
  base64_append(url, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  return url;
}

}  // namespace kavel::host
