#include "host/frame_png.h"

#include <spng.h>

#include <memory>

#include "commands/projects/base64.h"

namespace kavel::host {

std::string png_data_url(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || bgra.size() < size_t(width) * height * 4) return "";
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
    rgb[o] = bgra[i + 2];
    rgb[o + 1] = bgra[i + 1];
    rgb[o + 2] = bgra[i];
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) return "";
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Shown at once while a menu or dialog opens: speed over size.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return "";
  if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return "";
  size_t length = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&free)> png(spng_get_png_buffer(ctx.get(), &length, &error), &free);
  if (!png || error != 0) return "";
  std::string url = "data:image/png;base64,";
  base64_append(url, std::string_view(static_cast<const char*>(png.get()), length));
  return url;
}

}  // namespace kavel::host
