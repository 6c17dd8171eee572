// The post-processing passes of user shaders over the rendered terminal
// image, each pass reading its predecessor's output and the last one writing
// the frame's target, and the per-frame state they run with.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "platform/error.h"
#include "renderer/gl/buffer.h"
#include "renderer/gl/pipeline.h"
#include "renderer/gl/target.h"
#include "renderer/gl/custom_shader_globals.h"

namespace halvane::renderer::gl {

// One frame slot's textures for the passes: the main pass draws into the back
// target, every pass reads the back target and writes the front one, and the
// two swap after each pass, so two suffice for any number of passes.
class CustomShaderState {
 public:
  CustomShaderState() = default;
  CustomShaderState(CustomShaderState&& other) noexcept;
  CustomShaderState& operator=(CustomShaderState&& other) noexcept;
  CustomShaderState(const CustomShaderState&) = delete;
  CustomShaderState& operator=(const CustomShaderState&) = delete;
  ~CustomShaderState();

  // A 1 x 1 state in the frame's target format.
  static Result<CustomShaderState> init(PixelFormat format);
  // Both targets replaced by new ones; on failure the old ones stay.
  Status resize(std::uint32_t width, std::uint32_t height);

  // Where the main pass draws the terminal.
  const Target& back() const { return back_; }

  // Copies `globals` into the uniform buffer, then runs `pipelines` in order;
  // the last pass draws into `target`.
  Status run_passes(const std::vector<Pipeline>& pipelines, const shadertoy::Globals& globals,
                    const Target& target);

 private:
  PixelFormat format_ = PixelFormat::invalid;
  Target front_;
  Target back_;
  GLuint sampler_ = 0;
  Buffer uniforms_;
};

}  // namespace halvane::renderer::gl
