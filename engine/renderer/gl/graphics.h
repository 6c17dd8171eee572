#pragma once
// The OpenGL back end as one surface's renderer sees it: an EGL context of
// its own, the GL frame renderer, images on the GPU, custom-shader passes,
// and the hand-over of every finished frame to the host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/error.h"
#include "renderer/gl/display_link.h"
#include "renderer/gl/present_layer.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/shaders.h"
#include "renderer/graphics_api.h"

namespace halvane::renderer::gl {

// A finished frame as the host gets it: the rows that differ from the frame
// handed over before (every row after a size change).
struct FrameRows {
  uint32_t width = 0, height = 0;  // the whole frame
  uint32_t top = 0, count = 0;     // the rows given
  const uint8_t* first = nullptr;  // row `top`, premultiplied BGRA
  ptrdiff_t stride = 0;            // to the row below; negative when the rows lie bottom up
};

// Copies the rows into a whole frame held by the caller: `height` rows of
// `stride` bytes, top row first. Rows already in place are left as they are.
void copy_rows(const FrameRows& rows, uint8_t* frame, size_t stride);

// The host's whole picture, top row first, lent for the rows of one frame:
// its other rows hold the frame handed over before. Null pixels: none lent.
struct LentPicture {
  uint8_t* pixels = nullptr;
  size_t stride = 0;
};

// RGBA pixels to BGRA and back, in place; a partial pixel at the end stays.
void swap_red_and_blue(std::span<uint8_t> pixels);

struct GraphicsOptions {
  Blending blending = Blending::native;
  bool vsync = false;
  double content_scale = 1.0;
  // Every finished frame, its changed rows read back for the host. Called
  // on the renderer thread (or on the host's thread while layer().display()
  // draws synchronously there); the pixels are valid only during the call.
  // May be empty: the frames are then drawn and shown to nobody.
  std::function<void(const FrameRows&)> on_frame;
  // Asked before a frame's rows [top, top + count) of a width x height
  // frame are read back, on the same thread as on_frame: a picture lent gets
  // them, and the frame handed over next points into it. May be empty.
  std::function<LentPicture(uint32_t width, uint32_t height, uint32_t top, uint32_t count)> lend;
  // When the health of finished frames changes (a frame the GPU failed is
  // not shown); on the drawing thread.
  std::function<void(Health)> on_health;
};

class Graphics final : public renderer::GraphicsApi {
 public:
  // NoGlContext when no EGL context can be had.
  static Result<std::unique_ptr<Graphics>> create(const GraphicsOptions& options);
  ~Graphics() override;

  // The host's geometry goes here (bounds and scale).
  PresentLayer& layer();
  // Null without vsync. The host calls refresh() on it after painting a frame.
  gl::DisplayLink* display_link() override;

  void thread_enter(generic::Renderer&) override;
  void thread_exit(generic::Renderer&) override;
  Status draw_frame(generic::Renderer& renderer, bool sync) override;
  size_t custom_shader_count() const override;
  void reset_atlas_uploads() override;
  Status config_changed(generic::Renderer&, const ConfigChanges&) override;
  image::State* image_state() override;
  void terminal_changed(generic::Renderer&) override;

 private:
  Graphics() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvane::renderer::gl
