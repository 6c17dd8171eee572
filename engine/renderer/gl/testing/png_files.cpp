/*
 * Reads a whole file into memory and decodes it as PNG, handing back a default Image when either
 * step yields nothing.
 */
#include "renderer/gl/testing/png_files.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "kitty/png.h"

namespace halvane::renderer::gl::testing {

Image read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image image;
  // A file that cannot be opened also reads as no bytes and ends here.
  if (bytes.empty()) return image;
  kitty::png::Decoded decoded = kitty::png::decode(bytes);
  if (!decoded.image) return image;
  image.width = decoded.image->width;
  image.height = decoded.image->height;
  image.rgba = std::move(decoded.image->data);
  return image;
}

}  // namespace halvane::renderer::gl::testing
