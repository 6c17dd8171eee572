#pragma once
// Draws frames: the renderer's cell buffers, images and uniforms turned into
// one GPU frame in a swap-chain slot's target, handed on through
// `on_shown`. The frame update fills the public state below under `draw_lock`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "font/atlas.h"
#include "platform/error.h"
#include "renderer/gl/backend.h"
#include "renderer/gl/render_pass.h"
#include "renderer/gl/shaders.h"
#include "renderer/damage.h"
#include "renderer/gl/swap_chain.h"
#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

enum class Health : uint8_t { healthy = 0, unhealthy = 1 };

// Explicit padding in pixels.
struct Padding {
  uint32_t top = 0, bottom = 0, right = 0, left = 0;
};

// Image placements and the background image, kept by their own module.
class ImageDraws {
 public:
  enum class Background : uint8_t { none, not_ready, ready };
  virtual ~ImageDraws() = default;
  // Once per frame before drawing: destroys unloaded images and uploads
  // pending ones. Only a background image failure is returned.
  virtual Status upload() = 0;
  virtual Background background() const = 0;
  virtual const Texture* background_texture() const = 0;
  // Whether any placement is drawn.
  virtual bool placements() const = 0;
  // The placements of one group: 0 under the cell backgrounds, 1 between
  // backgrounds and text, 2 above the text.
  virtual void draw(RenderPass& pass, const Pipeline& image_pipeline, const Buffer& uniforms, int group) = 0;
};

// Post-processing by custom shaders, kept by its own module.
class PostProcess {
 public:
  virtual ~PostProcess() = default;
  // While custom shaders are present: the slot's state sized to the target;
  // gives the target the main pass draws into instead of the frame's.
  virtual Result<const Target*> prepare(size_t slot, uint32_t width, uint32_t height) = 0;
  // After they are gone: releases the slot's state, if any.
  virtual void drop(size_t slot) = 0;
  // The per-frame uniform values.
  virtual Status update_uniforms() = 0;
  // The passes, ending in `target`.
  virtual Status run(size_t slot, const Shaders& shaders, const Target& target) = 0;
};

// Projection, screen size and grid padding for a screen of width x height
// with the given explicit padding; cell size and grid size are read from
// the uniforms.
void set_screen_uniforms(shaders::Uniforms& uniforms, uint32_t width, uint32_t height, const Padding& padding);

// An 8-bit colour as the target stores it, premultiplied (linear when the
// target encodes itself), as the shaders compute it.
std::array<double, 4> target_color(const std::array<uint8_t, 4>& rgba, const shaders::Uniforms& uniforms);

class Renderer {
 public:
  // Builds the swap chain and the shader set on `backend`, which must
  // outlive the renderer.
  static Result<std::unique_ptr<Renderer>> create(Backend& backend);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws one frame if anything calls for it. `sync` waits for the GPU and
  // shows the frame before returning (the layer's display callback).
  Status draw_frame(bool sync);

  // Gives back the slots whose frames have finished, reporting health.
  void collect_completed();

  // Swap chain and shaders released; later draws give Defunct.
  void deinit();

  const Shaders& shaders() const { return shaders_; }
  bool custom_shaders_present() const { return !shaders_.post_pipelines.empty(); }
  const SwapChain& swap_chain() const { return swap_chain_; }
  void use_slots(size_t count) { swap_chain_.use_slots(count); }
  GLuint image_sampler() const { return image_sampler_; }

  std::mutex draw_lock;

  // The frame update's output.
  shaders::Uniforms uniforms;
  std::vector<shaders::CellBg> cells_bg;
  // Cursor glyph under the text, then one list per row, then the cursor
  // glyph over the text: the cell rebuild's own lists, uploaded from where
  // they are. Whoever sets them keeps them unchanged while a frame draws.
  std::span<const std::vector<shaders::CellText>> cells;
  bool cells_rebuilt = false;
  // The target's pixel rows the frame update changed since the last draw.
  Damage damage;

  // The font grid's two atlases and the lock they are read under.
  struct Atlases {
    const font::Atlas* grayscale = nullptr;
    const font::Atlas* color = nullptr;
    std::shared_mutex* lock = nullptr;
  };
  Atlases atlases;
  // After a font grid change: every frame uploads the atlases whole again.
  void reset_atlas_versions();

  // Set by configuration and resize messages.
  Padding padding;
  bool rebuild_shaders = false;
  uint64_t target_version = 0;
  std::vector<std::string> custom_shader_sources;
  std::optional<shaders::BgImage> bg_image;
  uint64_t bg_image_version = 0;

  ImageDraws* images = nullptr;
  PostProcess* post_process = nullptr;
  // Called when the health of finished frames changes.
  std::function<void(Health)> on_health;
  // Called for every frame shown to the host, with the context current and
  // the draw lock held; the target may still be drawing (a read waits).
  // `changed`: the rows that differ from the frame shown before (all of
  // them after a size change), never empty.
  std::function<void(const Target&, Damage changed)> on_shown;

  // Kept equal to the last drawn target size.
  uint32_t screen_width = 0, screen_height = 0;

 private:
  explicit Renderer(Backend& backend) : backend_(backend) {}
  Status draw_locked(bool sync);
  Status rebuild();
  Status sync_buffers(Frame& frame);
  // The text's index buffer, six a glyph into its four corners, grown to
  // hold this frame's glyphs.
  Status sync_text_indices();
  Status sync_atlases(Frame& frame);
  // What this draw changes, everything where a change cannot be placed.
  Damage change_of(bool size_changed, bool sync);
  void encode(Frame& frame, const Target& main_target, Damage redraw);
  Pipeline& text_pipeline();
  void completed(Frame& frame);
  // `rows`: the atlas rows to refresh; none, all of them.
  Status sync_atlas_texture(const font::Atlas& atlas, Texture& texture,
                            std::optional<std::pair<uint32_t, uint32_t>> rows);

  Backend& backend_;
  Shaders shaders_;
  SwapChain swap_chain_;
  Health health_ = Health::healthy;
  GLuint image_sampler_ = 0;
  std::vector<shaders::CellBgRect> staged_bg_rects_;
  bool bg_rects_opaque_ = false;  // every staged rectangle has full alpha
  uint32_t instances_ = 0;
  Buffer text_indices_;
  uint32_t text_index_glyphs_ = 0;  // how many glyphs' indices it holds
  bool color_glyphs_ = false;  // some cell draws from the colour atlas
  // Per slot, what changed since its target was last drawn; and what
  // changed since the host was last shown a frame.
  std::array<Damage, SwapChain::kFrames> slot_damage_;
  Damage shown_damage_;
  bool had_placements_ = false;
  ImageDraws::Background last_background_ = ImageDraws::Background::none;
};

}  // namespace halvane::renderer::gl
