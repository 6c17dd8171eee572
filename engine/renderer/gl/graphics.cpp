#include "renderer/gl/graphics.h"

#include <epoxy/gl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/log.h"
#include "renderer/background_image.h"
#include "renderer/generic.h"
#include "renderer/gl/backend.h"
#include "renderer/gl/blink_frames.h"
#include "renderer/gl/custom_shader_globals.h"
#include "renderer/gl/custom_shader_passes.h"
#include "renderer/gl/image_draw.h"
#include "renderer/gl/renderer.h"
#include "renderer/image_state.h"

namespace halvane::renderer::gl {
namespace {

Blending blending_of(config::AlphaBlending mode) {
  switch (mode) {
    case config::AlphaBlending::native: return Blending::native;
    case config::AlphaBlending::linear: return Blending::linear;
    case config::AlphaBlending::linear_corrected: return Blending::linear_corrected;
  }
  return Blending::native;
}

std::optional<terminal::RGB> rgb_of(const std::optional<config::TerminalColor>& color) {
  // A cell reference has no colour of its own: the member keeps its value.
  if (!color || color->tag != config::TerminalColor::Tag::color) return std::nullopt;
  return terminal::RGB{color->color.r, color->color.g, color->color.b};
}

// Whether two uniform blocks differ in more than the cursor's fields.
bool differ_beyond_cursor(const shaders::Uniforms& a, const shaders::Uniforms& b) {
  shaders::Uniforms without = a;
  without.cursor_pos = b.cursor_pos;
  without.cursor_color = b.cursor_color;
  without.cursor_wide = b.cursor_wide;
  return std::memcmp(&without, &b, sizeof without) != 0;
}

}  // namespace

// A whole frame goes through here on every draw: four pixels a step where
// the compiler's optimisation level would leave a byte loop.
void swap_red_and_blue(std::span<uint8_t> pixels) {
  uint8_t* p = pixels.data();
  const size_t count = pixels.size() / 4;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
  for (; i + 4 <= count; i += 4) {
    auto* at = reinterpret_cast<__m128i*>(p + 4 * i);
    const __m128i v = _mm_loadu_si128(at);
    const __m128i red_blue = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(v, green_alpha), red_blue));
  }
#endif
  for (; i < count; ++i) std::swap(p[4 * i], p[4 * i + 2]);
}

struct Graphics::Impl {
  Graphics* owner = nullptr;
  GraphicsOptions options;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Renderer> gl;
  std::unique_ptr<Images> images;
  std::unique_ptr<CustomShaderPasses> passes;
  // Set while the renderer thread runs: the layer's display callback draws it.
  std::atomic<generic::Renderer*> renderer{nullptr};
  std::atomic<size_t> custom_shaders{0};
  // The rows read back for the host, reused from frame to frame.
  std::vector<uint8_t> rows;
  // What the last draw was handed: a change asks for a frame.
  shaders::Uniforms last_uniforms{};
  Padding last_padding{};
  uint64_t last_content = 0;
  // The bands of a blinking cursor's two pictures, and the picture the draw
  // under way shows when it is one of them.
  BlinkFrames blink;
  std::optional<BlinkPicture> drawing_blink;

  ~Impl() {
    // Textures are deleted on the context; the custom-shader passes and the
    // GL renderer make it current themselves.
    if (images && gl && backend) {
      std::lock_guard lock(gl->draw_lock);
      if (backend->context->make_current()) {
        images.reset();
        backend->context->release_current();
      }
    }
    passes.reset();
    gl.reset();
    backend.reset();
  }

  // With the context current: the changed rows of the shown target.
  void deliver(const Target& target, Damage changed) {
    if (!options.on_frame || changed.empty()) return;
    const uint32_t width = target.width(), height = target.height();
    const uint32_t top = static_cast<uint32_t>(changed.top),
                   count = static_cast<uint32_t>(changed.bottom - changed.top);
    LentPicture lent = options.lend ? options.lend(width, height, top, count) : LentPicture{};
    // Rows that would run into each other: none lent.
    if (lent.stride < size_t(width) * 4) lent = {};
    if (lent.pixels != nullptr) {
      read_rows_into(target, changed, lent);
    } else {
      read_rows(target, changed, own_rows(target));
    }
    if (drawing_blink) {
      std::vector<uint8_t> band;
      read_rows(target, drawing_blink->band, band);
      blink.showed_drawn(*drawing_blink, std::move(band));
      drawing_blink.reset();
    } else {
      blink.forget();
    }
    if (lent.pixels != nullptr) {
      hand_over({.width = width,
                 .height = height,
                 .top = top,
                 .count = count,
                 .first = lent.pixels + size_t(top) * lent.stride,
                 .stride = static_cast<ptrdiff_t>(lent.stride)});
    } else {
      hand_over(width, height, changed, rows);
    }
  }

  // The renderer's own rows, with room for one whole frame of the target's
  // size: a view made smaller lets go of what its larger frames needed.
  std::vector<uint8_t>& own_rows(const Target& target) {
    const size_t whole = size_t(target.width()) * 4 * target.height();
    if (rows.capacity() != whole) {
      rows = {};
      rows.reserve(whole);
    }
    return rows;
  }

  // Rows [band) of the target, bottom row first (as GL counts them), blue
  // first as the host takes them. They are read in the target's own order
  // and reordered here where that is red first: asked for another order
  // than its own, llvmpipe converts through a blit on its rasteriser
  // threads, which costs several times this loop.
  static void read_rows(const Target& target, Damage band, std::vector<uint8_t>& out) {
    const uint32_t width = target.width(), height = target.height();
    const uint32_t top = static_cast<uint32_t>(band.top), count = static_cast<uint32_t>(band.bottom - band.top);
    out.resize(size_t(width) * 4 * count);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, static_cast<GLint>(height - top - count), static_cast<GLsizei>(width), static_cast<GLsizei>(count),
                 target.read_format(), GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (!target.reads_bgra()) swap_red_and_blue(out);
  }

  // Rows [band) of the target into the host's picture at their own rows,
  // blue first. GL reads them top row first into rows of the picture's
  // stride where the driver can (every Mesa driver); otherwise they go
  // through the renderer's own rows.
  void read_rows_into(const Target& target, Damage band, const LentPicture& lent) {
    const uint32_t width = target.width(), height = target.height();
    const uint32_t top = static_cast<uint32_t>(band.top), count = static_cast<uint32_t>(band.bottom - band.top);
    const size_t row_bytes = size_t(width) * 4;
    uint8_t* first = lent.pixels + size_t(top) * lent.stride;
    if (!backend->reads_top_down || lent.stride % 4 != 0 || lent.stride / 4 > size_t(INT32_MAX)) {
      std::vector<uint8_t>& own = own_rows(target);
      read_rows(target, band, own);
      copy_rows({width, height, top, count, own.data() + (count - 1) * row_bytes, -static_cast<ptrdiff_t>(row_bytes)},
                lent.pixels, lent.stride);
      return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(lent.stride / 4));
    glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    glReadPixels(0, static_cast<GLint>(height - top - count), static_cast<GLsizei>(width), static_cast<GLsizei>(count),
                 target.read_format(), GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (target.reads_bgra()) return;
    if (lent.stride == row_bytes) {
      swap_red_and_blue({first, row_bytes * count});
    } else {
      for (uint32_t i = 0; i < count; ++i) swap_red_and_blue({first + size_t(i) * lent.stride, row_bytes});
    }
  }

  // Rows kept bottom up in `pixels`.
  void hand_over(uint32_t width, uint32_t height, Damage band, const std::vector<uint8_t>& pixels) {
    const uint32_t top = static_cast<uint32_t>(band.top), count = static_cast<uint32_t>(band.bottom - band.top);
    const size_t stride = size_t(width) * 4;
    hand_over({.width = width,
               .height = height,
               .top = top,
               .count = count,
               .first = pixels.data() + (count - 1) * stride,
               .stride = -static_cast<ptrdiff_t>(stride)});
  }

  void hand_over(const FrameRows& frame) {
    // Before the host can answer that it showed the frame.
    if (backend->display_link) backend->display_link->frame_handed();
    options.on_frame(frame);
  }

  // Whether the frame about to be handed over differs from the last one
  // only in the cursor, drawn as nothing but cells (no images, no shaders).
  bool cursor_only(const generic::Renderer& r, const PresentLayer::Size& size, const Padding& padding,
                   bool sync) const {
    return !sync && options.on_frame && r.cells.cells_rebuilt && r.cells.content_version == last_content &&
           size.width == gl->screen_width && size.height == gl->screen_height &&
           std::memcmp(&padding, &last_padding, sizeof padding) == 0 && !differ_beyond_cursor(r.uniforms, last_uniforms) &&
           custom_shaders.load() == 0 && !images->placements() &&
           images->background() == ImageDraws::Background::none;
  }

  static void display(void* context) {
    Impl& self = *static_cast<Impl*>(context);
    generic::Renderer* renderer = self.renderer.load();
    if (renderer == nullptr) return;
    if (Status s = self.owner->draw_frame(*renderer, true); !s) {
      log::warn("gl", "Error drawing frame in display callback, err=error.%s", error_name(s.error()));
    }
  }
};

void copy_rows(const FrameRows& rows, uint8_t* frame, size_t stride) {
  const size_t row_bytes = size_t(rows.width) * 4;
  // Never past the picture's last row, whatever the band says.
  const uint32_t count = rows.top >= rows.height ? 0 : std::min(rows.count, rows.height - rows.top);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* to = frame + (size_t(rows.top) + i) * stride;
    const uint8_t* from = rows.first + ptrdiff_t(i) * rows.stride;
    if (to != from) std::memcpy(to, from, row_bytes);
  }
}

Result<std::unique_ptr<Graphics>> Graphics::create(const GraphicsOptions& options) {
  std::unique_ptr<Graphics> graphics(new (std::nothrow) Graphics());
  if (!graphics) return Error::OutOfMemory;
  graphics->impl_ = std::make_unique<Impl>();
  Impl& m = *graphics->impl_;
  m.owner = graphics.get();
  m.options = options;
  Result<std::unique_ptr<Backend>> backend = Backend::create_headless(
      {.blending = options.blending, .vsync = options.vsync, .content_scale = options.content_scale});
  if (!backend) return backend.error();
  m.backend = std::move(backend.value());
  Result<std::unique_ptr<Renderer>> gl = Renderer::create(*m.backend);
  if (!gl) return gl.error();
  m.gl = std::move(gl.value());
  m.images = std::make_unique<Images>(m.backend->max_texture_size);
  m.passes = std::make_unique<CustomShaderPasses>(*m.gl, *m.backend);
  m.gl->images = m.images.get();
  m.gl->post_process = m.passes.get();
  m.gl->on_shown = [&m](const Target& target, Damage changed) { m.deliver(target, changed); };
  // Every shown frame is read back at once, which waits for it: the next
  // draw never finds it in flight, and more slots would only hold more
  // frame-sized targets and atlas copies.
  m.gl->use_slots(1);
  m.gl->on_health = options.on_health;
  return graphics;
}

Graphics::~Graphics() = default;

PresentLayer& Graphics::layer() { return impl_->backend->layer; }

gl::DisplayLink* Graphics::display_link() { return impl_->backend->display_link.get(); }

void Graphics::thread_enter(generic::Renderer& renderer) {
  Impl& m = *impl_;
  // Every draw makes the context current and releases it after, so that a
  // synchronous draw on the host's thread can take it in between.
  if (Status s = m.backend->context->make_current(); !s) {
    log::warn("gl", "renderer thread cannot use its context err=error.%s", error_name(s.error()));
  } else {
    m.backend->context->release_current();
  }
  m.renderer.store(&renderer);
  m.backend->layer.set_display_callback(&Impl::display, &m);
}

void Graphics::thread_exit(generic::Renderer&) {
  Impl& m = *impl_;
  m.backend->layer.set_display_callback(nullptr, nullptr);
  m.renderer.store(nullptr);
  // Clearing the wake-up cannot fail.
  if (m.backend->display_link) (void)m.backend->display_link->set_output_callback(nullptr);
}

Status Graphics::draw_frame(generic::Renderer& r, bool sync) {
  Impl& m = *impl_;
  std::lock_guard lock(r.draw_lock);
  {
    std::lock_guard gl_lock(m.gl->draw_lock);
    // The renderer's screen is the drawable's size.
    PresentLayer::Size size = m.backend->layer.pixel_size();
    size.width = std::min(size.width, m.backend->max_texture_size);
    size.height = std::min(size.height, m.backend->max_texture_size);
    if (size.width != 0 && size.height != 0 &&
        (size.width != r.size.screen.width || size.height != r.size.screen.height)) {
      r.size.screen.width = size.width;
      r.size.screen.height = size.height;
      r.apply_screen_uniforms();
    }
    const Padding padding{r.size.padding.top, r.size.padding.bottom, r.size.padding.right, r.size.padding.left};
    // A blink back to a picture already drawn: its kept band, no drawing.
    // The target keeps the other picture, so the band is redrawn with the
    // next change.
    m.drawing_blink.reset();
    if (m.cursor_only(r, size, padding, sync)) {
      const CellContents& contents = r.cells.contents();
      BlinkPicture picture{size.width,
                           size.height,
                           padding,
                           r.cells.take_damage().moved(static_cast<int32_t>(padding.top)).within(int32_t(size.height)),
                           r.uniforms,
                           contents.text.front(),
                           contents.text.back()};
      m.gl->damage.add(picture.band);
      if (const std::vector<uint8_t>* band = picture.band.empty() ? nullptr : m.blink.kept(picture)) {
        m.hand_over(size.width, size.height, picture.band, *band);
        m.blink.showed_kept(picture);
        m.last_uniforms = r.uniforms;
        m.gl->uniforms = r.uniforms;
        r.cells.cells_rebuilt = false;
        return {};
      }
      if (!picture.band.empty()) m.drawing_blink = std::move(picture);
    }
    m.last_content = r.cells.content_version;
    if (std::memcmp(&r.uniforms, &m.last_uniforms, sizeof r.uniforms) != 0 ||
        std::memcmp(&padding, &m.last_padding, sizeof padding) != 0) {
      // The cursor's rows come with the cell rebuild; anything else in the
      // uniforms may change every pixel.
      if (differ_beyond_cursor(r.uniforms, m.last_uniforms) ||
          std::memcmp(&padding, &m.last_padding, sizeof padding) != 0) {
        m.gl->damage.add(Damage::everything());
      }
      m.last_uniforms = r.uniforms;
      m.last_padding = padding;
      m.gl->cells_rebuilt = true;
    }
    m.gl->uniforms = r.uniforms;
    m.gl->padding = padding;
    // The glyph lists are read where the rebuild left them: the renderer's
    // draw lock, held until the frame is drawn, keeps them still.
    m.gl->cells = r.cells.contents().text;
    if (r.cells.cells_rebuilt) {
      const CellContents& contents = r.cells.contents();
      m.gl->cells_bg.assign(contents.bg_cells.begin(), contents.bg_cells.end());
      m.gl->cells_rebuilt = true;
      m.gl->damage.add(r.cells.take_damage().moved(static_cast<int32_t>(padding.top)));
      r.cells.cells_rebuilt = false;
    }
    if (r.font_grid != nullptr) {
      m.gl->atlases = {r.font_grid->atlas_grayscale.get(), r.font_grid->atlas_color.get(), &r.font_grid->lock};
    }
    m.passes->focused = r.focused;
    if (r.focus_changed) {
      m.passes->focus_change_pending = true;
      r.focus_changed = false;
    }
  }
  return m.gl->draw_frame(sync);
}

size_t Graphics::custom_shader_count() const { return impl_->custom_shaders.load(); }

void Graphics::reset_atlas_uploads() {
  std::lock_guard lock(impl_->gl->draw_lock);
  impl_->gl->reset_atlas_versions();
}

Status Graphics::config_changed(generic::Renderer& r, const ConfigChanges& changes) {
  Impl& m = *impl_;
  const generic::DerivedConfig& config = r.config;
  if (changes.background_image_reload) {
    // The images are drawn under the renderer's draw lock, which the caller holds.
    if (image::Status s = background::prep_background_image(m.images->background_image, config.background_image); !s) {
      log::warn("generic_renderer", "error preparing background image err=error.%s", image::error_name(s.error()));
      return s.error() == image::Error::OutOfMemory ? Error::OutOfMemory : Error::InvalidArgument;
    }
  }
  {
    std::lock_guard gl_lock(m.gl->draw_lock);
    if (changes.background_image_settings) {
      m.gl->bg_image = background::record(config.background_image_opacity, config.background_image_position,
                                          config.background_image_fit, config.background_image_repeat);
      ++m.gl->bg_image_version;
    }
    // The shaders and targets were made for the back end's blending: only
    // another one needs them again.
    if (changes.alpha_blending && blending_of(config.alpha_blending) != m.backend->blending) {
      m.backend->blending = blending_of(config.alpha_blending);
      m.gl->rebuild_shaders = true;
      ++m.gl->target_version;
    }
  }
  if (changes.custom_shaders) {
    // A list that does not compile is logged and leaves the running set.
    (void)m.passes->load(config::RepeatablePath{config.custom_shaders});
    std::lock_guard gl_lock(m.gl->draw_lock);
    m.custom_shaders.store(m.gl->custom_shader_sources.size());
  }
  return {};
}

image::State* Graphics::image_state() { return &impl_->images->state; }

void Graphics::terminal_changed(generic::Renderer& r) {
  Impl& m = *impl_;
  shadertoy::TerminalValues values;
  values.palette = &r.snapshot.colors.palette;
  values.background = r.snapshot.colors.background;
  values.foreground = r.snapshot.colors.foreground;
  values.cursor_color = r.snapshot.colors.cursor;
  values.cursor_text = rgb_of(r.config.cursor_text);
  values.selection_foreground = rgb_of(r.config.selection_foreground);
  values.selection_background = rgb_of(r.config.selection_background);
  values.cursor_visible = r.snapshot.cursor.visible;
  values.cursor_style = r.snapshot.cursor.visual_style;
  std::lock_guard gl_lock(m.gl->draw_lock);
  shadertoy::update_terminal_values(m.passes->globals, values);
}

}  // namespace halvane::renderer::gl
