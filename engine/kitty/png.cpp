/*
 * Turns PNG bytes into 8-bit RGBA pixels and raw 8-bit pixels into PNG bytes, with a fresh libspng
 * context per call and no state kept between calls. Decoding reads the header, checks the size,
 * allocates, then decodes, so an oversized picture is refused on its header alone. A failed decode
 * returns no image and an error code; a failed encode returns an empty vector.
 */
#include "kitty/png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "platform/log.h"

namespace halvane::kitty::png {
namespace {

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Logs a failed libspng status; 0 is success. decode then returns with its error still at the
// default, DecodeError.
bool check(int status) {
  if (status == 0) return true;
  log::warn("wuffs_png", "decode err=%s", spng_strerror(status));
  return false;
}

}  // namespace

Decoded decode(std::span<const uint8_t> bytes, const Limits& limits) {
  Decoded out;
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx) {
    out.error = Error::OutOfMemory;
    return out;
  }
  // Ancillary chunks are not needed; bound what the decoder may keep of them.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  spng_set_chunk_limits(ctx.get(), 1 << 20, 1 << 20);
  if (!check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))) return out;
  spng_ihdr ihdr{};
  if (!check(spng_get_ihdr(ctx.get(), &ihdr))) return out;
  // Stored before the size checks, so a caller refused with Overflow or TooLarge still learns the
  // declared size.
  out.width = ihdr.width;
  out.height = ihdr.height;

  // Widened to 64 bits first: 100000 x 100000 x 4 is 40000000000, which in 32 bits would wrap to
  // 1345294336 and pass the check below.
  const uint64_t size = uint64_t{ihdr.width} * ihdr.height * 4;
  if (size > 4'294'967'296ull) {
    log::warn("wuffs_png", "image size %llu is larger than the maximum allowed (4294967296)",
              static_cast<unsigned long long>(size));
    out.error = Error::Overflow;
    return out;
  }
  if (ihdr.width > limits.max_side || ihdr.height > limits.max_side || size > limits.max_bytes) {
    out.error = Error::TooLarge;
    return out;
  }

  size_t decoded_size = 0;
  if (!check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decoded_size))) return out;
  Image image;
  try {
    image.data.resize(decoded_size);
  } catch (const std::bad_alloc&) {
    out.error = Error::OutOfMemory;
    return out;
  }
  // SPNG_DECODE_TRNS applies the tRNS chunk; without it, pixels meant to be transparent come out
  // opaque.
  if (!check(spng_decode_image(ctx.get(), image.data.data(), image.data.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))) {
    return out;
  }
  image.width = ihdr.width;
  image.height = ihdr.height;
  out.image = std::move(image);
  return out;
}

std::vector<uint8_t> encode(uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels,
                            Compression compression) {
  const int color_type = channels == 4   ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                         : channels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR
                         : channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE
                                         : -1;
  // A negative channel count is taken as 0, since the cast would otherwise make it huge.
  const uint64_t size = uint64_t{width} * height * static_cast<uint64_t>(channels > 0 ? channels : 0);
  if (color_type < 0 || size == 0 || pixels.size() < size) return {};
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return {};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (compression == Compression::fast) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = static_cast<uint8_t>(color_type);
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (spng_encode_image(ctx.get(), pixels.data(), size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return {};
  size_t length = 0;
  int error = 0;
  // libspng hands this malloc'd buffer over to the caller, so it is released with free once
  // copied.
  std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
  if (!png || error != 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(png.get());
  try {
    return std::vector<uint8_t>(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace halvane::kitty::png
