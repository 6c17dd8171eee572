#include "renderer/image.h"

namespace halvane::renderer::image {

Status checkPendingData(const PendingData& data) {
  if (data.width == 0 || data.height == 0) return Error::ZeroSize;
  const uint64_t needed = uint64_t{data.width} * data.height * bytesPerPixel(data.format);
  if (data.pixels.size() < needed) return Error::ShortData;
  return {};
}

Status convertToRgba(PendingData& data) {
  if (const Status st = checkPendingData(data); !st) return st;
  if (data.format == Format::rgba) return {};
  auto rgba = swizzleToRgba(data.pixels, data.width, data.height, data.format);
  if (!rgba) return rgba.error();
  data.pixels = std::move(*rgba);
  data.format = Format::rgba;
  return {};
}

Status Image::prepForUpload() {
  if (!pending_) return {};
  return convertToRgba(*pending_);
}

Status Image::upload(const TextureMaker& make) {
  if (!pending_) return {};
  if (const Status st = prepForUpload(); !st) return st;
  std::unique_ptr<Texture> texture = make(pending_->width, pending_->height, pending_->pixels);
  if (!texture) return Error::UploadFailed;
  texture_ = std::move(texture);
  pending_.reset();
  state_ = State::ready;
  return {};
}

void Image::markForReplace(PendingData data) {
  pending_ = std::move(data);
  state_ = texture_ ? State::replace : State::pending;
}

void Image::markForUnload() {
  switch (state_) {
    case State::pending: state_ = State::unload_pending; break;
    case State::replace: state_ = State::unload_replace; break;
    case State::ready: state_ = State::unload_ready; break;
    default: break;
  }
}

}  // namespace halvane::renderer::image
