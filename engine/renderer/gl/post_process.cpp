/*
 * Runs a chain of full-screen shader passes over an image already drawn, using two equal targets,
 * a sampler and a uniform buffer. A state comes from init, takes the frame's size through resize,
 * and needs its image in back() before run_passes starts. The sampler is a bare GL name deleted by
 * the destructor, so the move operations have to hand it over explicitly.
 */
#include "renderer/gl/post_process.h"

#include <utility>

#include "renderer/gl/render_pass.h"

namespace halvane::renderer::gl {

CustomShaderState::CustomShaderState(CustomShaderState&& other) noexcept
    : format_(other.format_),
      front_(std::move(other.front_)),
      back_(std::move(other.back_)),
      sampler_(std::exchange(other.sampler_, 0)),
      uniforms_(std::move(other.uniforms_)) {}

CustomShaderState& CustomShaderState::operator=(CustomShaderState&& other) noexcept {
  if (this != &other) {
    // Assigning over a live sampler name would leak the GL object, so it is deleted first.
    if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
    format_ = other.format_;
    front_ = std::move(other.front_);
    back_ = std::move(other.back_);
    sampler_ = std::exchange(other.sampler_, 0);
    uniforms_ = std::move(other.uniforms_);
  }
  return *this;
}

CustomShaderState::~CustomShaderState() {
  if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
}

Result<CustomShaderState> CustomShaderState::init(PixelFormat format) {
  CustomShaderState state;
  // resize creates both targets in this format, so it must be set before that call.
  state.format_ = format;
  Result<Buffer> uniforms = Buffer::create(sizeof(shadertoy::Globals));
  if (!uniforms) return uniforms.error();
  state.uniforms_ = std::move(uniforms.value());
  if (Status sized = state.resize(1, 1); !sized) return sized.error();
  glGenSamplers(1, &state.sampler_);
  if (state.sampler_ == 0) return Error::GlFailed;
  glSamplerParameteri(state.sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(state.sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(state.sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(state.sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return state;
}

Status CustomShaderState::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return Error::InvalidArgument;
  Result<Target> front = Target::init(format_, width, height);
  if (!front) return front.error();
  Result<Target> back = Target::init(format_, width, height);
  if (!back) return back.error();  // the new front goes with it
  front_ = std::move(front.value());
  back_ = std::move(back.value());
  return {};
}

Status CustomShaderState::run_passes(const std::vector<Pipeline>& pipelines, const shadertoy::Globals& globals,
                                     const Target& target) {
  if (Status copied = uniforms_.sync(&globals, sizeof globals); !copied) return copied;
  for (std::size_t i = 0; i < pipelines.size(); ++i) {
    const bool last = i + 1 == pipelines.size();
    // With three pipelines, passes 0 and 1 write the front target and pass 2 writes the caller's.
    // An empty list leaves the caller's target untouched.
    RenderPass pass = RenderPass::begin({.target = last ? &target : &front_, .clear = true});
    Step step;
    step.pipeline = &pipelines[i];
    step.uniforms = &uniforms_;
    step.textures[0] = &back_.texture();
    step.samplers[0] = sampler_;
    step.draw = {.primitive = Primitive::triangle, .vertex_count = 3, .instance_count = 1};
    pass.step(step);
    pass.end();
    // This pass's output becomes the next one's input. The last pass swaps too, so after an odd
    // number of passes back() is the other target.
    std::swap(front_, back_);
  }
  return {};
}

}  // namespace halvane::renderer::gl
