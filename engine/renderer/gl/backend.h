#pragma once
// The OpenGL back end of one renderer: the context it draws with, the
// layer with the host view's size, the device's texture limit, the blending
// mode that decides the target format, and the display link when vsync is on.

#include <cstdint>
#include <memory>

#include "platform/error.h"
#include "renderer/gl/context.h"
#include "renderer/gl/display_link.h"
#include "renderer/gl/present_layer.h"
#include "renderer/gl/shaders.h"
#include "renderer/gl/target.h"

namespace halvane::renderer::gl {

class Backend {
 public:
  struct Options {
    Blending blending = Blending::native;
    bool vsync = false;
    double content_scale = 1.0;
  };

  // Over a new headless EGL context; leaves it released.
  static Result<std::unique_ptr<Backend>> create_headless(const Options& options);

  // A render target of the given size in the target format.
  Result<Target> init_target(uint32_t width, uint32_t height) const;

  PixelFormat target_format() const { return gl::target_format(blending); }

  std::unique_ptr<Context> context;
  PresentLayer layer;
  uint32_t max_texture_size = 0;
  Blending blending = Blending::native;
  // Whether reads of pixels can come top row first (GL_MESA_pack_invert).
  bool reads_top_down = false;
  // Only with vsync; created stopped.
  std::unique_ptr<DisplayLink> display_link;
};

}  // namespace halvane::renderer::gl
