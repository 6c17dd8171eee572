/*
 * Creates the frame slots, and waits for, polls and deletes their fences. A null fence means the
 * slot has nothing in flight; acquire waits on one that is set before the slot is reused, and
 * release_frame makes it null again.
 */
#include "renderer/gl/swap_chain.h"

#include <utility>

#include "renderer/gl/text_corners.h"
#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

Result<Frame> Frame::init(PixelFormat target_format) {
  Frame frame;
  struct Sized {
    Buffer* buffer;
    size_t length;
  };
  // One glyph takes kCornersPerGlyph records in cells; the other buffers start with a single
  // record.
  const Sized buffers[] = {{&frame.uniforms, sizeof(shaders::Uniforms)},
                           {&frame.cells, sizeof(TextCorner) * kCornersPerGlyph},
                           {&frame.cells_bg, sizeof(shaders::CellBg)},
                           {&frame.cell_bg_rects, sizeof(shaders::CellBgRect)},
                           {&frame.bg_image, sizeof(shaders::BgImage)}};
  for (const Sized& sized : buffers) {
    Result<Buffer> buffer = Buffer::create(sized.length);
    if (!buffer) return buffer.error();
    *sized.buffer = std::move(buffer.value());
  }
  Result<Texture> gray = Texture::init_texel_buffer(1, 1);
  if (!gray) return gray.error();
  frame.atlas_grayscale = std::move(gray.value());
  Result<Texture> color = Texture::init(PixelFormat::bgra8_unorm_srgb, 1, 1);
  if (!color) return color.error();
  frame.atlas_color = std::move(color.value());
  Result<Target> target = Target::init(target_format, 1, 1);
  if (!target) return target.error();
  frame.target = std::move(target.value());
  return frame;
}

Result<SwapChain> SwapChain::init(PixelFormat target_format) {
  SwapChain chain;
  for (Frame& frame : chain.frames_) {
    Result<Frame> made = Frame::init(target_format);
    if (!made) return made.error();
    frame = std::move(made.value());
  }
  return chain;
}

void SwapChain::wait(Frame& frame) {
  if (frame.fence == nullptr) return;
  // The flush bit gets the fence to the GPU, without which it might never signal. Each round lasts
  // up to a second (10^9 ns); only a timeout repeats it, so a failed wait ends the loop.
  while (glClientWaitSync(frame.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) == GL_TIMEOUT_EXPIRED) {
  }
}

bool SwapChain::done(Frame& frame) {
  if (frame.fence == nullptr) return true;
  const GLenum state = glClientWaitSync(frame.fence, 0, 0);
  // A failed wait counts as done, or a caller polling the slot would never get it back.
  return state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || state == GL_WAIT_FAILED;
}

void SwapChain::release_frame(Frame& frame) {
  if (frame.fence != nullptr) glDeleteSync(frame.fence);
  frame.fence = nullptr;
  frame.failed = false;
}

void SwapChain::deinit() {
  if (defunct_) return;
  defunct_ = true;
  // Fences go before the slots are overwritten: Frame holds a bare handle, which assignment would
  // drop undeleted.
  for (Frame& frame : frames_) {
    wait(frame);
    release_frame(frame);
  }
  for (Frame& frame : frames_) frame = Frame{};
}

}  // namespace halvane::renderer::gl
