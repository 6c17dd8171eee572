#pragma once
// The host's view as the renderer sees it: its size and scale, which give
// each frame its size, and the display callback through which the host asks
// for a picture at once. Finished frames reach the host through the
// renderer's hand-over (`Renderer::on_shown`), never through the layer.

#include <cstdint>
#include <mutex>

namespace halvane::renderer::gl {

class PresentLayer {
 public:
  using DisplayCallback = void (*)(void* context);

  struct Size {
    uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };

  // Installed by the renderer thread when it starts; null until then.
  void set_display_callback(DisplayCallback callback, void* context);
  // The host asks for a picture now (after a bounds change in particular):
  // calls the display callback when one is set, else does nothing.
  void display();

  // Host geometry in logical pixels and its scale; a bounds change asks for
  // display at once, so a resized view never shows a stretched frame.
  void set_bounds(double width, double height);
  void set_contents_scale(double scale);
  // Bounds x scale, each truncated.
  Size pixel_size() const;

 private:
  mutable std::mutex mutex_;
  DisplayCallback display_callback_ = nullptr;
  void* display_context_ = nullptr;
  double width_ = 0, height_ = 0, scale_ = 1;
};

}  // namespace halvane::renderer::gl
