/*
 * Holds the view's geometry and display callback behind one mutex, so host and renderer threads
 * can both use them.
 */
#include "renderer/gl/present_layer.h"

namespace halvane::renderer::gl {

void PresentLayer::set_display_callback(DisplayCallback callback, void* context) {
  std::lock_guard lock(mutex_);
  display_callback_ = callback;
  display_context_ = context;
}

void PresentLayer::display() {
  DisplayCallback callback;
  void* context;
  {
    std::lock_guard lock(mutex_);
    callback = display_callback_;
    context = display_context_;
  }
  // Called with the mutex released: a callback that draws reads pixel_size(), which locks it
  // again.
  if (callback != nullptr) callback(context);
}

void PresentLayer::set_bounds(double width, double height) {
  {
    std::lock_guard lock(mutex_);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
  }
  display();
}

void PresentLayer::set_contents_scale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}

PresentLayer::Size PresentLayer::pixel_size() const {
  std::lock_guard lock(mutex_);
  const double w = width_ * scale_, h = height_ * scale_;
  // Bounds of 40.7 at scale 2 give 81. Negative products become 0, as converting them to unsigned
  // would be undefined.
  return {w > 0 ? static_cast<uint32_t>(w) : 0u, h > 0 ? static_cast<uint32_t>(h) : 0u};
}

}  // namespace halvane::renderer::gl
