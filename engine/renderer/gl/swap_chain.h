#pragma once
// Three frame slots, each with its own GPU buffers, atlas textures and
// render target, so the CPU fills the next frame while earlier ones are
// still being drawn. A slot is taken by a draw and comes back when its
// fence has signalled.

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "renderer/gl/buffer.h"
#include "renderer/gl/target.h"
#include "renderer/gl/texture.h"

namespace halvane::renderer::gl {

struct Frame {
  Buffer uniforms;
  Buffer cells;
  Buffer cells_bg;
  Buffer cell_bg_rects;
  Texture atlas_grayscale;
  size_t atlas_grayscale_modified = 0;
  Texture atlas_color;
  size_t atlas_color_modified = 0;
  Target target;
  uint64_t target_version = 0;
  Buffer bg_image;
  uint64_t bg_image_version = 0;

  // While the slot is on the GPU: the fence of its commands and whether
  // they failed.
  GLsync fence = nullptr;
  bool failed = false;

  // Buffers of one element each, 1 x 1 atlases, a 1 x 1 target.
  static Result<Frame> init(PixelFormat target_format);
};

class SwapChain {
 public:
  static constexpr size_t kFrames = 3;

  static Result<SwapChain> init(PixelFormat target_format);

  // The slot after the one used last. `completed` runs for it first when
  // it is still in flight, after its fence was waited for.
  template <typename Completed>
  Frame& acquire(Completed&& completed) {
    frame_index_ = static_cast<uint8_t>((frame_index_ + 1) % slots_);
    Frame& frame = frames_[frame_index_];
    if (frame.fence != nullptr) {
      wait(frame);
      completed(frame);
    }
    return frame;
  }

  // Blocks until the slot's commands are done.
  static void wait(Frame& frame);
  // Whether the slot's commands are done, without waiting.
  static bool done(Frame& frame);
  // Gives a slot back: forgets its fence.
  static void release_frame(Frame& frame);

  // Marks the chain defunct, waits for every slot, releases them all. A
  // second call does nothing.
  void deinit();

  // How many slots are taken in turn: all of them, or one for a host that
  // waits for each frame (reading it back) and so never has two in flight;
  // a slot never taken keeps its 1 x 1 target and atlases.
  void use_slots(size_t count) { slots_ = count < 1 ? 1 : count > kFrames ? kFrames : count; }
  size_t slots_in_use() const { return slots_; }

  bool defunct() const { return defunct_; }
  uint8_t frame_index() const { return frame_index_; }
  size_t slot(const Frame& frame) const { return static_cast<size_t>(&frame - frames_.data()); }
  std::array<Frame, kFrames>& frames() { return frames_; }

 private:
  std::array<Frame, kFrames> frames_;
  uint8_t frame_index_ = 0;
  size_t slots_ = kFrames;
  bool defunct_ = false;
};

}  // namespace halvane::renderer::gl
