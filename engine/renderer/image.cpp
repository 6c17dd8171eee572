/*
 * Moves an image from checked CPU pixels to a back-end texture. Pending data is validated, turned
 * into RGBA and handed to the texture maker, while the state records what is still to be uploaded
 * or dropped.
 */
#include "renderer/image.h"

namespace halvane::renderer::image {

Status check_pending_data(const PendingData& data) {
  if (data.width == 0 || data.height == 0) return Error::ZeroSize;
  // Widened to 64 bits first: in 32 bits, 65536 x 65536 pixels would wrap to 0 and a short buffer
  // would pass.
  const uint64_t needed = uint64_t{data.width} * data.height * bytes_per_pixel(data.format);
  if (data.pixels.size() < needed) return Error::ShortData;
  return {};
}

Status convert_to_rgba(PendingData& data) {
  if (const Status st = check_pending_data(data); !st) return st;
  if (data.format == Format::rgba) return {};
  auto rgba = swizzle_to_rgba(data.pixels, data.width, data.height, data.format);
  if (!rgba) return rgba.error();
  data.pixels = std::move(*rgba);
  data.format = Format::rgba;
  return {};
}

Status Image::prep_for_upload() {
  if (!pending_) return {};
  return convert_to_rgba(*pending_);
}

Status Image::upload(const TextureMaker& make) {
  if (!pending_) return {};
  if (const Status st = prep_for_upload(); !st) return st;
  std::unique_ptr<Texture> texture = make(pending_->width, pending_->height, pending_->pixels);
  if (!texture) return Error::UploadFailed;
  // Replaced only after the maker succeeded, so a failed upload keeps the old texture, the pending
  // pixels and the state.
  texture_ = std::move(texture);
  pending_.reset();
  state_ = State::ready;
  return {};
}

void Image::mark_for_replace(PendingData data) {
  pending_ = std::move(data);
  // This also overrides an earlier unload mark.
  state_ = texture_ ? State::replace : State::pending;
}

void Image::mark_for_unload() {
  switch (state_) {
    case State::pending: state_ = State::unload_pending; break;
    case State::replace: state_ = State::unload_replace; break;
    case State::ready: state_ = State::unload_ready; break;
    // Images already marked for unload keep their state, so marking twice is harmless.
    default: break;
  }
}

}  // namespace halvane::renderer::image
