// The renderer's custom shaders: the configured files compiled and handed to
// the shader set, the live uniform block, and the post-processing passes of
// each frame with their per-slot textures.
#pragma once

#include <array>
#include <optional>

#include "config/command_values.h"
#include "platform/error.h"
#include "renderer/gl/backend.h"
#include "renderer/gl/custom_shader_globals.h"
#include "renderer/gl/post_process.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/swap_chain.h"

namespace halvane::renderer::gl {

class CustomShaderPasses final : public PostProcess {
 public:
  // Both must outlive this object; it does not install itself.
  CustomShaderPasses(Renderer& renderer, const Backend& backend) : renderer_(renderer), backend_(backend) {}
  // Releases the textures on the back end's context; call it on a thread
  // where no other context is current.
  ~CustomShaderPasses() override;
  CustomShaderPasses(const CustomShaderPasses&) = delete;
  CustomShaderPasses& operator=(const CustomShaderPasses&) = delete;

  // Compiles every configured file (without the draw lock held). A complete
  // list replaces the renderer's sources and asks for a shader rebuild; a
  // failure (logged) leaves the running shaders as they are.
  Status load(const config::RepeatablePath& paths);

  Result<const Target*> prepare(size_t slot, uint32_t width, uint32_t height) override;
  void drop(size_t slot) override;
  Status update_uniforms() override;
  Status run(size_t slot, const Shaders& shaders, const Target& target) override;

  // The live block; the frame update writes the terminal's values into it
  // under the draw lock.
  shadertoy::Globals globals;
  // Set by focus messages under the draw lock.
  bool focused = true;
  bool focus_change_pending = false;

 private:
  Renderer& renderer_;
  const Backend& backend_;
  std::array<std::optional<CustomShaderState>, SwapChain::kFrames> states_;
  shadertoy::FrameValues frame_values_;
};

}  // namespace halvane::renderer::gl
