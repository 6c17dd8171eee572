#pragma once
// What the host shows: the finished frame's texture. The host tells the
// layer its size and scale and draws `contents()`; the renderer points the
// contents at each frame it finishes, so presenting copies nothing.

#include <epoxy/gl.h>

#include <cstdint>
#include <mutex>

namespace halvane::renderer::gl {

class Target;

class PresentLayer {
 public:
  using DisplayCallback = void (*)(void* context);

  struct Contents {
    GLuint texture = 0;
    uint32_t width = 0, height = 0;
    // Signalled when the texture is drawn; a consumer in another context of
    // the share group waits on it (glWaitSync) while glIsSync holds.
    GLsync fence = nullptr;
    uint64_t serial = 0;  // counts contents changes
  };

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

  // Shows the target at once (a synchronous draw).
  void set_contents(const Target& target, GLsync fence);
  // Shows the target only when it still fits the layer's pixel size: a
  // frame drawn for an older size is dropped and the current one stays.
  // Whether the target is shown.
  bool set_surface(const Target& target, GLsync fence);
  Contents contents() const;

 private:
  void show(const Target& target, GLsync fence);

  mutable std::mutex mutex_;
  DisplayCallback display_callback_ = nullptr;
  void* display_context_ = nullptr;
  double width_ = 0, height_ = 0, scale_ = 1;
  Contents contents_;
};

}  // namespace halvane::renderer::gl
