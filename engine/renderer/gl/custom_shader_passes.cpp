/*
 * Connects compiled user shaders to the renderer's frames. Loading only stores sources and raises
 * a rebuild flag, while the textures are made per swap chain slot when prepare is called. Running
 * a slot's passes needs an earlier prepare for that slot, and all slots share one uniform block.
 */
#include "renderer/gl/custom_shader_passes.h"

#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "renderer/gl/custom_shader.h"

namespace halvane::renderer::gl {

CustomShaderPasses::~CustomShaderPasses() {
  std::lock_guard lock(renderer_.draw_lock);
  if (!backend_.context->make_current()) return;  // the objects go with the context
  // Reset here, while the context is current, rather than by the member destructors, which run
  // after it has been released.
  for (std::optional<CustomShaderState>& state : states_) state.reset();
  backend_.context->release_current();
}

Status CustomShaderPasses::load(const config::RepeatablePath& paths) {
  // Compiling comes before the lock, so slow shader files do not hold up its other users.
  Result<std::vector<std::string>> sources = shadertoy::compile_all(paths);
  if (!sources) return sources.error();
  std::lock_guard lock(renderer_.draw_lock);
  // The same list again (the first config names none) needs no second set
  // of compiled shaders.
  if (sources.value() == renderer_.custom_shader_sources) return {};
  renderer_.custom_shader_sources = std::move(sources.value());
  // Set under the same lock as the sources, so a holder of the lock sees both changes or neither.
  renderer_.rebuild_shaders = true;
  return {};
}

Result<const Target*> CustomShaderPasses::prepare(size_t slot, uint32_t width, uint32_t height) {
  // at() throws for a slot of SwapChain::kFrames or more.
  std::optional<CustomShaderState>& state = states_.at(slot);
  // A blending change changes the target format: the pair follows it.
  if (state && state->back().texture().format() != backend_.target_format()) state.reset();
  if (!state) {
    Result<CustomShaderState> made = CustomShaderState::init(backend_.target_format());
    if (!made) return made.error();
    state = std::move(made.value());
  }
  if (state->back().width() != width || state->back().height() != height) {
    if (Status resized = state->resize(width, height); !resized) return resized.error();
  }
  // Points into the slot's own state, so it goes stale once drop or a format change resets that
  // slot.
  return &state->back();
}

void CustomShaderPasses::drop(size_t slot) { states_.at(slot).reset(); }

Status CustomShaderPasses::update_uniforms() {
  timespec now{};
  // A failed clock read returns before the block is touched.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return Error::Unsupported;

  shadertoy::FrameInputs inputs;
  inputs.screen_width = renderer_.screen_width;
  inputs.screen_height = renderer_.screen_height;
  inputs.focused = focused;
  // The lists: cursor under the text, one per row, cursor over the text.
  const auto& cells = renderer_.cells;
  // Fewer than three lists means no row list between the two cursor lists. The list under the text
  // wins when both hold a glyph.
  if (cells.size() >= 3) {
    if (!cells.front().empty()) {
      inputs.cursor_glyph = &cells.front().front();
    } else if (!cells.back().empty()) {
      inputs.cursor_glyph = &cells.back().front();
    }
  }
  const shaders::Uniforms& u = renderer_.uniforms;
  inputs.grid = {.padding_left = u.grid_padding[3],
                 .padding_top = u.grid_padding[0],
                 .cell_width = u.cell_size[0],
                 .cell_height = u.cell_size[1]};
  frame_values_.update(globals, now, inputs, focus_change_pending);
  return {};
}

Status CustomShaderPasses::run(size_t slot, const Shaders& shaders, const Target& target) {
  std::optional<CustomShaderState>& state = states_.at(slot);
  if (!state) return Error::InvalidArgument;
  return state->run_passes(shaders.post_pipelines, globals, target);
}

}  // namespace halvane::renderer::gl
