/*
 * Saves RGBA images as PNG files and loads them back for the tests. write_png returns an empty
 * string on success and the reason otherwise; read_png reports failure only through an Image
 * without pixels or dimensions.
 */
#include "renderer/gl/test_png.h"

#include <spng.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kitty/test_support.h"

namespace halvane::renderer::gl::testing {

std::string write_png(const std::string& path, const Image& image) {
  std::vector<uint8_t> png;
  try {
    png = kitty::testing::encodePng(image.width, image.height, 4, image.rgba);
  } catch (const std::exception& e) {
    return e.what();
  }
  // Written beside the target and renamed at the end, so `path` never holds half an image.
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the condition so the file is closed even after a failed write; it also
  // reports errors from flushing buffered bytes.
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    return "cannot write " + path;
  }
  return "";
}

Image read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image image;
  if (bytes.empty()) return image;
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) return image;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    image.rgba.resize(size);
    if (spng_decode_image(ctx, image.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
      // Dimensions are set only once the pixels have decoded.
      image.width = ihdr.width;
      image.height = ihdr.height;
    } else {
      image.rgba.clear();
    }
  }
  spng_ctx_free(ctx);
  return image;
}

}  // namespace halvane::renderer::gl::testing
