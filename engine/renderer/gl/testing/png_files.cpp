#include "renderer/gl/testing/png_files.h"

#include <spng.h>

#include <fstream>
#include <iterator>

#include "kitty/testing/encoders.h"

namespace halvane::renderer::gl::testing {

std::string write_png(const std::string& path, const Image& image) {
  return kitty::testing::writePng(path, image.width, image.height, 4, image.rgba);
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
