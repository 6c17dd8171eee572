#include "renderer/gl/renderer.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <shared_mutex>
#include <utility>

#include "platform/log.h"
#include "renderer/cell_bg_rects.h"
#include "renderer/gl/text_corners.h"

namespace halvane::renderer::gl {

std::array<double, 4> target_color(const std::array<uint8_t, 4>& rgba, const shaders::Uniforms& u) {
  const auto unit = [](uint8_t v) { return double(float(v) / 255.0f); };
  std::array<double, 3> rgb{unit(rgba[0]), unit(rgba[1]), unit(rgba[2])};
  const double a = unit(rgba[3]);
  if (u.use_display_p3 || u.use_linear_blending) {
    const auto decode = [](double c) { return c <= 0.04045 ? c * 0.0773993805 : std::pow((c + 0.055) * 0.947867334, 2.4); };
    const auto encode = [](double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 0.416666657) - 0.055; };
    for (double& c : rgb) c = decode(c);
    if (u.use_display_p3) {
      // Linear Display P3 to linear sRGB, as the shaders convert.
      const std::array<double, 3> p3 = rgb;
      rgb[0] = std::clamp(1.224800809 * p3[0] - 0.224665877 * p3[1] - 0.000045496 * p3[2], 0.0, 1.0);
      rgb[1] = std::clamp(-0.042027129 * p3[0] + 1.041954405 * p3[1] + 0.000081858 * p3[2], 0.0, 1.0);
      rgb[2] = std::clamp(-0.019719505 * p3[0] - 0.078620091 * p3[1] + 1.097902518 * p3[2], 0.0, 1.0);
    }
    if (!u.use_linear_blending)
      for (double& c : rgb) c = encode(c);
  }
  return {rgb[0] * a, rgb[1] * a, rgb[2] * a, a};
}

void set_screen_uniforms(shaders::Uniforms& u, uint32_t width, uint32_t height, const Padding& padding) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float left = static_cast<float>(padding.left), top = static_cast<float>(padding.top);
  // Orthographic: terminal space, origin at the grid's top-left corner and
  // y down, onto clip space.
  u.projection_matrix = {};
  u.projection_matrix[0] = 2.0f / w;
  u.projection_matrix[5] = -2.0f / h;
  u.projection_matrix[10] = -1.0f;
  u.projection_matrix[12] = -(w - 2.0f * left) / w;
  u.projection_matrix[13] = (h - 2.0f * top) / h;
  u.projection_matrix[15] = 1.0f;
  u.screen_size = {w, h};
  const float grid_w = u.cell_size[0] * u.grid_size[0] + padding.left + padding.right;
  const float grid_h = u.cell_size[1] * u.grid_size[1] + padding.top + padding.bottom;
  const float spare_w = std::max(0.0f, w - grid_w), spare_h = std::max(0.0f, h - grid_h);
  u.grid_padding = {top, padding.right + spare_w, padding.bottom + spare_h, left};
}

Result<std::unique_ptr<Renderer>> Renderer::create(Backend& backend) {
  if (Status s = backend.context->make_current(); !s) return s.error();
  std::unique_ptr<Renderer> renderer(new Renderer(backend));
  Status status = [&]() -> Status {
    Result<SwapChain> chain = SwapChain::init(backend.target_format());
    if (!chain) return chain.error();
    renderer->swap_chain_ = std::move(chain.value());
    Result<Shaders> set = Shaders::init(backend.target_format(), renderer->custom_shader_sources);
    if (!set) return set.error();
    renderer->shaders_ = std::move(set.value());
    glGenSamplers(1, &renderer->image_sampler_);
    glSamplerParameteri(renderer->image_sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(renderer->image_sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(renderer->image_sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(renderer->image_sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return {};
  }();
  if (!status) {
    renderer->deinit();
    return status.error();
  }
  backend.context->release_current();
  return renderer;
}

Renderer::~Renderer() { deinit(); }

void Renderer::deinit() {
  std::lock_guard lock(draw_lock);
  if (swap_chain_.defunct()) return;
  if (!backend_.context->make_current()) {
    // Without the context the objects cannot be deleted; they go with it.
    return;
  }
  swap_chain_.deinit();
  if (backend_.display_link) backend_.display_link->stop();
  shaders_.deinit();
  text_indices_ = {};
  text_index_glyphs_ = 0;
  if (image_sampler_ != 0) glDeleteSamplers(1, &image_sampler_);
  image_sampler_ = 0;
  backend_.context->release_current();
}

Status Renderer::draw_frame(bool sync) {
  std::lock_guard lock(draw_lock);
  if (swap_chain_.defunct()) return Error::Defunct;
  if (Status s = backend_.context->make_current(); !s) return s;
  Status status = draw_locked(sync);
  backend_.context->release_current();
  return status;
}

void Renderer::collect_completed() {
  std::lock_guard lock(draw_lock);
  if (swap_chain_.defunct() || !backend_.context->make_current()) return;
  for (Frame& frame : swap_chain_.frames()) {
    if (frame.fence != nullptr && SwapChain::done(frame)) completed(frame);
  }
  backend_.context->release_current();
}

void Renderer::completed(Frame& frame) {
  const Health health = frame.failed ? Health::unhealthy : Health::healthy;
  if (health != health_) {
    health_ = health;
    if (on_health) on_health(health);
  }
  SwapChain::release_frame(frame);
}

Status Renderer::draw_locked(bool sync) {
  // Target size: the layer's pixels, each side capped at the device's limit.
  PresentLayer::Size size = backend_.layer.pixel_size();
  size.width = std::min(size.width, backend_.max_texture_size);
  size.height = std::min(size.height, backend_.max_texture_size);
  if (size.width == 0 || size.height == 0) return {};

  const bool size_changed = size.width != screen_width || size.height != screen_height;
  if (!size_changed && !cells_rebuilt && !custom_shaders_present() && !sync) return {};
  cells_rebuilt = false;
  const int32_t height = static_cast<int32_t>(size.height);
  const Damage change = change_of(size_changed, sync).within(height);
  for (Damage& pending : slot_damage_) pending.add(change);
  shown_damage_.add(change);

  // Errors before this frame are not this frame's.
  while (glGetError() != GL_NO_ERROR) {
  }
  for (Frame& in_flight : swap_chain_.frames()) {
    if (in_flight.fence != nullptr && SwapChain::done(in_flight)) completed(in_flight);
  }
  Frame& frame = swap_chain_.acquire([this](Frame& done) { completed(done); });
  const size_t slot = swap_chain_.slot(frame);
  auto fail = [&](Status status) {
    SwapChain::release_frame(frame);
    return status;
  };

  if (rebuild_shaders) {
    rebuild_shaders = false;
    if (Status s = rebuild(); !s) return fail(s);
  }

  const Target* main_target = nullptr;
  if (post_process != nullptr) {
    if (custom_shaders_present()) {
      Result<const Target*> prepared = post_process->prepare(slot, size.width, size.height);
      if (!prepared) return fail(prepared.error());
      main_target = prepared.value();
    } else {
      post_process->drop(slot);
    }
  }

  if (size_changed) {
    screen_width = size.width;
    screen_height = size.height;
    set_screen_uniforms(uniforms, size.width, size.height, padding);
  }

  if (frame.target.width() != size.width || frame.target.height() != size.height ||
      frame.target_version != target_version || frame.target.texture().format() != backend_.target_format()) {
    Result<Target> target = backend_.init_target(size.width, size.height);
    if (!target) return fail(target.error());
    frame.target = std::move(target.value());
    frame.target_version = target_version;
    slot_damage_[slot] = Damage::everything();
  }
  // Only the rows that changed since this slot was drawn are drawn again.
  const Damage redraw = slot_damage_[slot].within(height);
  if (redraw.empty() && shown_damage_.empty()) return fail({});

  if (images != nullptr) {
    if (Status s = images->upload(); !s) return fail(s);
  }
  if (post_process != nullptr && custom_shaders_present()) {
    if (Status s = post_process->update_uniforms(); !s) return fail(s);
  }
  if (Status s = sync_buffers(frame); !s) return fail(s);
  if (Status s = sync_text_indices(); !s) return fail(s);
  if (Status s = sync_atlases(frame); !s) return fail(s);
  // The pipelines the set leaves for their first draw, when this one needs them.
  if (Status s = shaders_.ready(bg_rects_opaque_ ? shaders_.cell_bg_opaque_pipeline : shaders_.cell_bg_pipeline); !s) {
    return fail(s);
  }
  if (Status s = shaders_.ready(text_pipeline()); !s) return fail(s);
  if (images != nullptr && images->placements()) {
    if (Status s = shaders_.ready(shaders_.image_pipeline); !s) return fail(s);
  }
  if (images != nullptr && images->background() == ImageDraws::Background::ready && bg_image) {
    if (Status s = shaders_.ready(shaders_.bg_image_pipeline); !s) return fail(s);
  }

  if (main_target != nullptr) {
    encode(frame, *main_target, Damage::everything());
  } else if (!redraw.empty()) {
    encode(frame, frame.target, redraw);
  }
  slot_damage_[slot] = {};
  Status post_status;
  if (main_target != nullptr) post_status = post_process->run(slot, shaders_, frame.target);

  // Commit: a fence marks the frame's end on the GPU.
  frame.failed = glGetError() != GL_NO_ERROR || glGetGraphicsResetStatus() != GL_NO_ERROR;
  frame.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  bool shown = false;
  if (sync) {
    SwapChain::wait(frame);
    shown = !frame.failed;
    completed(frame);
  } else if (!frame.failed) {
    // A frame drawn for a size the host has left meanwhile is dropped; the
    // next one has the new size.
    shown = backend_.layer.pixel_size() == PresentLayer::Size{frame.target.width(), frame.target.height()};
  }
  if (shown) {
    // Damage kept from a draw at an earlier, taller size may reach past this one.
    const Damage changed = shown_damage_.empty() ? Damage{0, height} : shown_damage_.within(height);
    shown_damage_ = {};
    if (on_shown) on_shown(frame.target, changed);
  }
  return post_status;
}

Damage Renderer::change_of(bool size_changed, bool sync) {
  // Cells rebuilt without naming their rows may have changed any of them.
  Damage change = std::exchange(damage, Damage{});
  if (change.empty()) change = Damage::everything();
  // Images and custom shaders may change any pixel; a synchronous draw is
  // the host asking for the whole picture.
  const bool placed = images != nullptr && images->placements();
  const ImageDraws::Background background = images != nullptr ? images->background() : ImageDraws::Background::none;
  if (size_changed || sync || custom_shaders_present() || placed || had_placements_ ||
      background != last_background_) {
    change = Damage::everything();
  }
  had_placements_ = placed;
  last_background_ = background;
  return change;
}

Status Renderer::rebuild() {
  // The running set stays until a complete new one replaces it.
  Result<Shaders> set = Shaders::init(backend_.target_format(), custom_shader_sources);
  if (!set) {
    if (shaders_.released) return set.error();
    log::warn("gl", "error rebuilding shaders, keeping the previous ones err=error.%s", error_name(set.error()));
    return {};
  }
  if (set->post_failed && !shaders_.released && !shaders_.post_pipelines.empty()) {
    set->deinit();
    return {};
  }
  shaders_.deinit();
  shaders_ = std::move(set.value());
  return {};
}

Status Renderer::sync_buffers(Frame& frame) {
  if (Status s = frame.uniforms.sync(&uniforms, sizeof uniforms); !s) return s;
  if (Status s = frame.cells_bg.sync(cells_bg.data(), cells_bg.size() * sizeof(shaders::CellBg)); !s) return s;
  const CellGrid grid{uniforms.grid_size[0],
                      uniforms.grid_size[1],
                      static_cast<uint32_t>(uniforms.cell_size[0]),
                      static_cast<uint32_t>(uniforms.cell_size[1]),
                      uniforms.padding_extend,
                      -static_cast<int32_t>(padding.left),
                      -static_cast<int32_t>(padding.top),
                      static_cast<int32_t>(screen_width) - static_cast<int32_t>(padding.left),
                      static_cast<int32_t>(screen_height) - static_cast<int32_t>(padding.top)};
  cell_bg_rects(cells_bg, grid, staged_bg_rects_);
  bg_rects_opaque_ = std::all_of(staged_bg_rects_.begin(), staged_bg_rects_.end(),
                                 [](const shaders::CellBgRect& r) { return r.color[3] == 0xFF; });
  if (Status s = frame.cell_bg_rects.sync(staged_bg_rects_.data(), staged_bg_rects_.size() * sizeof(shaders::CellBgRect));
      !s) {
    return s;
  }
  // The lists back to back: cursor under the text, rows, cursor over it.
  size_t instances = 0;
  color_glyphs_ = false;
  for (const auto& list : cells) {
    instances += list.size();
    if (!color_glyphs_) {
      color_glyphs_ = std::any_of(list.begin(), list.end(), [](const shaders::CellText& c) { return c.atlas != 0; });
    }
  }
  instances_ = static_cast<uint32_t>(instances);
  if (Status s = frame.cells.write(instances * kCornersPerGlyph * sizeof(TextCorner),
                                   [&](uint8_t* to) {
                                     write_text_corners(cells, static_cast<uint32_t>(uniforms.cell_size[0]),
                                                        static_cast<uint32_t>(uniforms.cell_size[1]),
                                                        reinterpret_cast<TextCorner*>(to));
                                   });
      !s) {
    return s;
  }
  if (bg_image && frame.bg_image_version != bg_image_version) {
    if (Status s = frame.bg_image.sync(&*bg_image, sizeof(shaders::BgImage)); !s) return s;
    frame.bg_image_version = bg_image_version;
  }
  return {};
}

Status Renderer::sync_text_indices() {
  // Every frame's glyphs take the same indices: the buffer is written only
  // when a frame has more glyphs than it holds, as a new buffer, never one an
  // earlier frame may still be reading.
  if (instances_ <= text_index_glyphs_) return {};
  const uint32_t glyphs = std::max(instances_ + instances_ / 2, 256u);
  constexpr std::array<uint32_t, 6> kCorners{0, 1, 2, 2, 1, 3};
  std::vector<uint32_t> indices(size_t{glyphs} * kCorners.size());
  for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
    for (size_t i = 0; i < kCorners.size(); ++i) indices[glyph * kCorners.size() + i] = glyph * 4 + kCorners[i];
  }
  const size_t bytes = indices.size() * sizeof(uint32_t);
  Result<Buffer> made = Buffer::create(bytes);
  if (!made) return made.error();
  if (Status s = made->sync(indices.data(), bytes); !s) return s;
  text_indices_ = std::move(made.value());
  text_index_glyphs_ = glyphs;
  return {};
}

Status Renderer::sync_atlases(Frame& frame) {
  struct Pair {
    const font::Atlas* atlas;
    Texture* texture;
    size_t* modified;
  };
  const Pair pairs[] = {{atlases.grayscale, &frame.atlas_grayscale, &frame.atlas_grayscale_modified},
                        {atlases.color, &frame.atlas_color, &frame.atlas_color_modified}};
  for (const Pair& pair : pairs) {
    if (pair.atlas == nullptr || pair.atlas->modified() <= *pair.modified) continue;
    std::shared_lock<std::shared_mutex> lock;
    if (atlases.lock != nullptr) lock = std::shared_lock(*atlases.lock);
    // An atlas no glyph was placed in yet (the colour one, until an emoji)
    // has no pixels; its texture comes with its first glyph: no cell
    // samples it before.
    if (pair.atlas->data().empty()) continue;
    const auto rows = pair.atlas->rows_changed_since(*pair.modified);
    *pair.modified = pair.atlas->modified();
    if (Status s = sync_atlas_texture(*pair.atlas, *pair.texture, rows); !s) return s;
  }
  return {};
}

void Renderer::reset_atlas_versions() {
  for (Frame& frame : swap_chain_.frames()) {
    frame.atlas_grayscale_modified = 0;
    frame.atlas_color_modified = 0;
  }
}

Status Renderer::sync_atlas_texture(const font::Atlas& atlas, Texture& texture,
                                    std::optional<std::pair<uint32_t, uint32_t>> rows) {
  // A texture of another side is made again, all of it: the atlas grew, or
  // a new font's atlas took its place. The shader finds a grayscale texel's
  // row by the side, so its texture is exactly the atlas's square.
  if (texture.width() != atlas.size()) {
    rows.reset();
    if (atlas.format() == font::Atlas::Format::bgr) {
      log::err("gl", "unsupported atlas format for OpenGL texture");
      std::abort();
    }
    Result<Texture> fresh = atlas.format() == font::Atlas::Format::grayscale
                                ? Texture::init_texel_buffer(atlas.size(), atlas.size())
                                : Texture::init(PixelFormat::bgra8_unorm_srgb, atlas.size(), atlas.size());
    if (!fresh) return fresh.error();
    texture = std::move(fresh.value());
  }
  // Only the rows changed since this texture was last brought up to date:
  // new glyphs arrive on almost every frame of wide text.
  const uint32_t top = rows ? rows->first : 0, bottom = rows ? rows->second : atlas.size();
  const size_t row_bytes = size_t(atlas.size()) * font::Atlas::bytes_per_pixel(atlas.format());
  texture.replace_rows(top, bottom, atlas.data().data() + top * row_bytes);
  return {};
}

Pipeline& Renderer::text_pipeline() {
  if (plain_colors(uniforms)) {
    return color_glyphs_ ? shaders_.cell_text_plain_pipeline : shaders_.cell_text_plain_grayscale_pipeline;
  }
  return color_glyphs_ ? shaders_.cell_text_pipeline : shaders_.cell_text_grayscale_pipeline;
}

void Renderer::encode(Frame& frame, const Target& main_target, Damage redraw) {
  const Buffer* uniforms_buffer = &frame.uniforms;
  const ImageDraws::Background background = images != nullptr ? images->background() : ImageDraws::Background::none;
  // Without a background image the clear paints the background colour: a
  // full-screen draw costs a software rasteriser many times a clear.
  const std::array<double, 4> clear =
      background == ImageDraws::Background::none ? target_color(uniforms.bg_color, uniforms) : std::array<double, 4>{};
  RenderPass pass = RenderPass::begin({&main_target, true, clear, redraw});
  if (background == ImageDraws::Background::ready && bg_image) {
    pass.step({.pipeline = &shaders_.bg_image_pipeline,
               .uniforms = uniforms_buffer,
               .buffers = {&frame.bg_image},
               .textures = {images->background_texture()},
               .samplers = {image_sampler_},
               .draw = {Primitive::triangle, 3, 1}});
  }
  if (images != nullptr) images->draw(pass, shaders_.image_pipeline, *uniforms_buffer, 0);
  // Opaque rectangles over the clear need no blending: the result is the
  // rectangle's colour either way.
  pass.step({.pipeline = bg_rects_opaque_ ? &shaders_.cell_bg_opaque_pipeline : &shaders_.cell_bg_pipeline,
             .uniforms = uniforms_buffer,
             .buffers = {&frame.cell_bg_rects},
             .draw = {Primitive::triangle_strip, 4, static_cast<uint32_t>(staged_bg_rects_.size())}});
  if (images != nullptr) images->draw(pass, shaders_.image_pipeline, *uniforms_buffer, 1);
  pass.step({.pipeline = &text_pipeline(),
             .uniforms = uniforms_buffer,
             .buffers = {&frame.cells, &frame.cells_bg},
             .textures = {&frame.atlas_grayscale, &frame.atlas_color},
             .indices = &text_indices_,
             .draw = {Primitive::triangle, 6 * instances_, instances_ != 0 ? 1u : 0u}});
  if (images != nullptr) images->draw(pass, shaders_.image_pipeline, *uniforms_buffer, 2);
  pass.end();
  // llvmpipe compiled the code of a pipeline's first draw meanwhile; what
  // LLVM used for it is free now but lies among live blocks, which free()
  // never hands back to the system.
  if (pass.drew_first()) malloc_trim(0);
}

}  // namespace halvane::renderer::gl
