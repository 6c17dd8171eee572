#pragma once
// One image the renderer shows, from its pixels on the CPU to its texture on
// the GPU. The texture is the back end's: it releases itself when destroyed,
// so dropping an Image releases whatever it holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "renderer/image_error.h"
#include "renderer/pixel_swizzle.h"

namespace halvane::renderer::image {

// Pixels waiting for the GPU: width x height pixels of `format`, tightly packed.
struct PendingData {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::rgba;
};

// An RGBA texture made by the back end.
class Texture {
 public:
  Texture(uint32_t width, uint32_t height) : width(width), height(height) {}
  virtual ~Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  uint32_t width;
  uint32_t height;
};

// Makes a texture of width x height RGBA pixels; null when it cannot.
using TextureMaker =
    std::function<std::unique_ptr<Texture>(uint32_t width, uint32_t height, std::span<const uint8_t> rgba)>;

class Image {
 public:
  enum class State : uint8_t { pending, replace, ready, unload_pending, unload_ready, unload_replace };

  explicit Image(PendingData data) : state_(State::pending), pending_(std::move(data)) {}
  Image(Image&&) = default;
  Image& operator=(Image&&) = default;

  State state() const { return state_; }
  // Ready and unload_ready: a texture that may still be drawn.
  bool drawable() const { return state_ == State::ready || state_ == State::unload_ready; }
  bool needs_upload() const { return state_ == State::pending || state_ == State::replace; }
  bool unloading() const {
    return state_ == State::unload_pending || state_ == State::unload_ready || state_ == State::unload_replace;
  }
  const Texture* texture() const { return texture_.get(); }
  const PendingData* pending() const { return pending_ ? &*pending_ : nullptr; }

  // Converts the pending pixels to RGBA in place.
  Status prep_for_upload();
  // Makes the texture from the pending pixels; the image becomes ready and
  // drops its older texture. On failure nothing changes.
  Status upload(const TextureMaker& make);
  // New pixels: an image with a texture keeps drawing it until the upload.
  void mark_for_replace(PendingData data);
  void mark_for_unload();

 private:
  State state_;
  std::optional<PendingData> pending_;
  std::unique_ptr<Texture> texture_;
};

// Refuses data of no width or height, or fewer bytes than its size needs.
Status check_pending_data(const PendingData& data);
// Checks the data, then turns its pixels into RGBA in place.
Status convert_to_rgba(PendingData& data);

}  // namespace halvane::renderer::image
