// What the renderer needs of its drawing back end. The OpenGL back end
// implements it; tests use a recording one.
#pragma once

#include <cstddef>

#include "platform/error.h"
#include "platform/watcher/async.h"

namespace halvane::renderer {

namespace generic {
class Renderer;
}
namespace image {
class State;
}

// Paces frames to what the display can show by notifying the renderer
// thread's draw-now handle.
class DisplayLink {
 public:
  virtual ~DisplayLink() = default;
  // `draw_now` is the renderer thread's wake-up; null stops the notifications.
  virtual Status set_output_callback(const watcher::Async* draw_now) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
  // Whether a frame may be drawn now; when not, the link notifies draw-now
  // once the display can take it.
  virtual bool request_frame() = 0;
};

// What a configuration change means for the back end's own objects.
struct ConfigChanges {
  bool background_image_reload = false;
  bool background_image_settings = false;
  bool alpha_blending = false;
  bool custom_shaders = false;
};

class GraphicsApi {
 public:
  virtual ~GraphicsApi() = default;

  // First and last calls on the renderer thread (a context made current,
  // the host's display callback installed).
  virtual void thread_enter(generic::Renderer&) {}
  virtual void thread_exit(generic::Renderer&) {}
  virtual DisplayLink* display_link() { return nullptr; }
  // Draws the cells built last; `sync` waits until the frame is shown. The
  // caller does not hold the draw lock.
  virtual Status draw_frame(generic::Renderer& renderer, bool sync) = 0;
  // Custom shaders drawn over the cells; the draw timer runs only with some.
  virtual size_t custom_shader_count() const { return 0; }
  // A new font grid: both glyph atlases must be uploaded again.
  virtual void reset_atlas_uploads() {}
  // Called under the draw lock once the new configuration is in place; at
  // creation with every change set.
  virtual Status config_changed(generic::Renderer&, const ConfigChanges&) { return {}; }
  // The back end's kitty images, which the frame update follows; null
  // without image support.
  virtual image::State* image_state() { return nullptr; }
  // Under the draw lock, after a frame update found the terminal changed
  // while custom shaders are present: their terminal uniforms are stale.
  virtual void terminal_changed(generic::Renderer&) {}
};

}  // namespace halvane::renderer
