/*
 * Decodes a JPEG held in memory into RGBA pixels with libjpeg. The library's fatal-error callback
 * must not return, so on_error logs the message and jumps back to the setjmp in decode_jpeg, which
 * then reports DecodeError. Whatever must outlive that jump sits in one heap Decoder, whose
 * destructor frees the library's state on each way out.
 */
#include "renderer/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>

#include "platform/log.h"

namespace halvane::renderer::image {

namespace {

constexpr const char* kScope = "jpeg";

// Lives on the heap so that what changes before a longjmp back is in memory
// the jump does not roll back.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  // Stays false until jpeg_create_decompress has returned, so an earlier exit destroys nothing.
  bool created = false;
  std::vector<uint8_t> pixels;

  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, message);
  log::warn(kScope, "decode err=%s", message);
  std::longjmp(static_cast<Decoder*>(cinfo->client_data)->jump, 1);
}

// Corrupt-data warnings still give a picture; they are not printed.
void on_message(j_common_ptr) {}

}  // namespace

Result<PendingData> decode_jpeg(std::span<const uint8_t> bytes) {
  std::unique_ptr<Decoder> d;
  try {
    d = std::make_unique<Decoder>();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  d->cinfo.err = jpeg_std_error(&d->err);
  d->err.error_exit = on_error;
  d->err.output_message = on_message;
  d->cinfo.client_data = d.get();
  // Must be set before the first libjpeg call that can fail. Keep locals with destructors out of
  // the code from here to the last libjpeg call, since jumping past one is undefined behaviour.
  if (setjmp(d->jump) != 0) return Error::DecodeError;

  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  jpeg_mem_src(&d->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d->cinfo, TRUE);
  // Has to follow jpeg_read_header, which sets its own default output colour space.
  d->cinfo.out_color_space = JCS_EXT_RGBA;

  const uint64_t width = d->cinfo.image_width;
  const uint64_t height = d->cinfo.image_height;
  if (width == 0 || height == 0) return Error::ZeroSize;
  const uint64_t size = width * height * 4;
  if (size > kMaxDecodedBytes) {
    log::warn(kScope, "image size %llu is larger than the maximum allowed (%llu)",
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxDecodedBytes));
    return Error::Overflow;
  }
  try {
    d->pixels.resize(size);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  jpeg_start_decompress(&d->cinfo);
  // The buffer and stride assume this exact layout; any other could write past the end of a row.
  if (d->cinfo.output_width != width || d->cinfo.output_height != height || d->cinfo.output_components != 4) {
    log::warn(kScope, "decode err=unexpected output layout");
    return Error::DecodeError;
  }
  const size_t stride = width * 4;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, which both moves the row and ends the loop.
    JSAMPROW row = d->pixels.data() + d->cinfo.output_scanline * stride;
    jpeg_read_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d->cinfo);

  PendingData out;
  out.pixels = std::move(d->pixels);
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  out.format = Format::rgba;
  return out;
}

}  // namespace halvane::renderer::image
