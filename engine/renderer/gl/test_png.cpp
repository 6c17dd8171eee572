#include "renderer/gl/test_png.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace halvane::renderer::gl::testing {

std::string write_png(const std::string& path, const Image& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) return "cannot make a PNG encoder";
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_ihdr(ctx, &ihdr);
  if (rc == 0) rc = spng_encode_image(ctx, image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* png = rc == 0 ? spng_get_png_buffer(ctx, &size, &rc) : nullptr;
  spng_ctx_free(ctx);
  if (png == nullptr) return std::string("PNG encoding failed: ") + spng_strerror(rc);
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(png, 1, size, f) == size;
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  std::free(png);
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
