/*
 * Builds a surface's renderer and applies later changes of configuration, font, padding, focus and
 * search results to the state that the next frame reads. Font, padding, focus and configuration
 * changes take draw_lock, a plain mutex, so code already holding it must not call one of those
 * methods. Font and configuration changes also mark the snapshot fully dirty, because cells built
 * from the old values no longer fit. The back end is told of a configuration change last, once the
 * renderer's own fields are up to date.
 */
#include "renderer/generic.h"

#include <cmath>

#include "platform/log.h"

namespace halvane::renderer::generic {
namespace {

// Order counts: the same files listed in another order compare as different.
bool same_paths(const std::vector<config::Path>& a, const std::vector<config::Path>& b) { return a == b; }

}  // namespace

CellConfig cell_config_for(const DerivedConfig& c) {
  CellConfig cc;
  cc.selection_foreground = c.selection_foreground;
  cc.selection_background = c.selection_background;
  cc.search_foreground = c.search_foreground;
  cc.search_background = c.search_background;
  cc.search_selected_foreground = c.search_selected_foreground;
  cc.search_selected_background = c.search_selected_background;
  cc.bold_color = c.bold_color;
  cc.faint_opacity = c.faint_opacity;
  cc.background_opacity = c.background_opacity;
  cc.background_opacity_cells = c.background_opacity_cells;
  cc.window_padding_color = c.padding_color;
  cc.shaping_break_cursor = c.font_shaping_break_cursor;
  cc.cursor_color = c.cursor_color;
  cc.cursor_text = c.cursor_text;
  cc.cursor_opacity = c.cursor_opacity;
  cc.font_thicken = c.thicken;
  cc.font_thicken_strength = c.thicken_strength;
  return cc;
}

// Column-major: elements 12 and 13 are the translation, and the negative y scale makes rows run
// downwards. With a screen 800 wide and a left padding of 10, x = 0 lands at -780/800 = -0.975,
// ten pixels in from the edge at -1, and x = 790 lands at 1.
std::array<float, 16> projection(const size::Size& size) {
  const float w = static_cast<float>(size.screen.width);
  const float h = static_cast<float>(size.screen.height);
  const float left = static_cast<float>(size.padding.left);
  const float top = static_cast<float>(size.padding.top);
  std::array<float, 16> m{};
  m[0] = 2 / w;
  m[5] = -2 / h;
  m[10] = -1;
  m[12] = -(w - 2 * left) / w;
  m[13] = (h - 2 * top) / h;
  m[15] = 1;
  return m;
}

Result<std::unique_ptr<Renderer>> Renderer::create(Options options) {
  std::unique_ptr<Renderer> r(new (std::nothrow) Renderer());
  if (!r) return Error::OutOfMemory;
  auto shaper = font::Shaper::init(options.config.font_features);
  if (!shaper) return shaper.error();
  r->shaper = std::move(*shaper);
  r->config = std::move(options.config);
  r->cell_config = cell_config_for(r->config);
  r->font_grid = options.font_grid;
  r->api = options.api;
  r->size = options.size;
  // The font's metrics override any cell size passed in the options. This must come before the
  // uniforms and set_padding, which both compute from size.cell.
  if (r->font_grid) {
    r->size.cell = {r->font_grid->metrics.cell_width, r->font_grid->metrics.cell_height};
  }
  r->uniforms.cell_size = {static_cast<float>(r->size.cell.width), static_cast<float>(r->size.cell.height)};
  r->apply_config_uniforms();
  r->set_padding(r->size.padding);
  if (r->api) {
    // The back end loads the background image and the custom shaders.
    std::lock_guard lock(r->draw_lock);
    // Nothing has been loaded yet, so every kind of change is reported. The lock is taken only
    // after set_padding has returned, since that takes the same mutex itself.
    const ConfigChanges everything{true, true, true, true};
    if (Status s = r->api->config_changed(*r, everything); !s) return s.error();
  }
  return r;
}

Status Renderer::draw_frame(bool sync) {
  Status status;
  if (api) status = api->draw_frame(*this, sync);
  // Also after a failed or skipped draw: the surface still learns of it.
  std::lock_guard lock(draw_lock);
  // The flag is cleared only when the post succeeds; without a callback, or after a refused post,
  // it stays set for the next draw.
  if (scrollbar_changed && post_scrollbar && post_scrollbar(scrollbar)) scrollbar_changed = false;
  return status;
}

// Linear_corrected turns on both linear flags, native neither, and any other blending mode only
// use_linear_blending.
void Renderer::apply_config_uniforms() {
  uniforms.min_contrast = config.min_contrast;
  uniforms.use_display_p3 = config.colorspace == config::WindowColorspace::display_p3;
  uniforms.use_linear_blending = config.alpha_blending != config::AlphaBlending::native;
  uniforms.use_linear_correction = config.alpha_blending == config::AlphaBlending::linear_corrected;
}

void Renderer::set_focus(bool f) {
  std::lock_guard lock(draw_lock);
  focused = f;
  focus_changed = true;
}

// Swaps the grid and everything measured or cached from it in one locked step, so no holder of
// draw_lock sees the new grid with the old cell size.
void Renderer::set_font_grid(const FontGridChange& change) {
  {
    std::lock_guard lock(draw_lock);
    font_grid = change.grid;
    if (api) api->reset_atlas_uploads();
    if (font_grid) {
      size.cell = {font_grid->metrics.cell_width, font_grid->metrics.cell_height};
      uniforms.cell_size = {static_cast<float>(size.cell.width), static_cast<float>(size.cell.height)};
    }
    cells.clear_shaping_cache();
    snapshot.dirty = terminal::render::RenderState::Dirty::full;
  }
  // The old grid's reference is given up only after font_grid points elsewhere, and outside the
  // lock.
  if (change.set && change.old_key) change.set->deref(change.old_key);
}

void Renderer::set_padding(const size::Padding& padding) {
  std::lock_guard lock(draw_lock);
  size.padding = padding;
  apply_screen_uniforms();
}

void Renderer::apply_screen_uniforms() {
  const size::Padding& padding = size.padding;
  uniforms.projection_matrix = projection(size);
  uniforms.screen_size = {static_cast<float>(size.screen.width), static_cast<float>(size.screen.height)};
  const size::GridSize grid = size.grid();
  // The subtraction is unsigned, so a grid and padding larger than the screen must give 0 instead
  // of wrapping to a huge value.
  const auto spare = [](uint32_t screen, uint32_t used) { return screen > used ? screen - used : 0u; };
  const uint32_t spare_width = spare(size.screen.width, size.cell.width * grid.columns + padding.left + padding.right);
  const uint32_t spare_height = spare(size.screen.height, size.cell.height * grid.rows + padding.top + padding.bottom);
  // The order is top, right, bottom, left. Pixels too few for another cell go to the right and
  // bottom: a width of 805 with 78 columns of 10 and 10 of padding on each side uses 800, so the
  // right value becomes 15.
  uniforms.grid_padding = {static_cast<float>(padding.top), static_cast<float>(padding.right + spare_width),
                           static_cast<float>(padding.bottom + spare_height), static_cast<float>(padding.left)};
}

Status Renderer::change_config(DerivedConfig&& next) {
  std::lock_guard lock(draw_lock);
  // The only step that can fail before anything is modified: on error the old shaper, cache and
  // configuration all stay in use.
  auto new_shaper = font::Shaper::init(next.font_features);
  if (!new_shaper) return new_shaper.error();
  shaper = std::move(*new_shaper);
  cells.clear_shaping_cache();

  // The comparisons need both configurations, so they must run before next is moved into config.
  ConfigChanges changes;
  changes.background_image_settings = config.background_image_position != next.background_image_position ||
                                      config.background_image_fit != next.background_image_fit ||
                                      config.background_image_repeat != next.background_image_repeat ||
                                      config.background_image_opacity != next.background_image_opacity;
  // False only when both sides name an image and the two are equal; if either side has none, the
  // flag is true.
  changes.background_image_reload =
      !(config.background_image && next.background_image && *config.background_image == *next.background_image);
  changes.alpha_blending = config.alpha_blending != next.alpha_blending;
  changes.custom_shaders = !same_paths(config.custom_shaders, next.custom_shaders);

  config = std::move(next);
  cell_config = cell_config_for(config);
  apply_config_uniforms();
  snapshot.dirty = terminal::render::RenderState::Dirty::full;
  if (api) return api->config_changed(*this, changes);
  return {};
}

// Takes ownership of the pointer and deletes the previous matches; null clears them. The flag is
// set either way, so that removed highlights are noticed too.
void Renderer::set_search_viewport_matches(std::vector<terminal::highlight::Flattened>* matches) {
  search_viewport_matches.reset(matches);
  search_highlights_dirty = true;
}

void Renderer::set_search_selected_match(terminal::highlight::Flattened* match) {
  search_selected_match.reset(match);
  search_highlights_dirty = true;
}

}  // namespace halvane::renderer::generic
