/*
 * Builds a DerivedConfig from a configuration record. The values that may allocate or fail, such
 * as paths, font features and compiled link patterns, are gathered first inside one try block, so
 * running out of memory there comes back as an error Result. The plain settings follow, and the
 * cursor, background and faint opacities pass through one clamp on the way.
 */
#include "renderer/derived_config.h"

#include <cmath>
#include <new>

namespace halvane::renderer::generic {
namespace {

// NaN is tested first because it fails both comparisons below and would pass through unchanged; it
// counts as fully opaque. So 2 gives 1, -1 gives 0 and 0.25 stays as it is.
double clamp_unit(double value) {
  if (std::isnan(value)) return 1.0;
  return value < 0 ? 0.0 : value > 1 ? 1.0 : value;
}

// A style key turns its face off only when set to "false".
bool style_enabled(const config::FontStyle& style) { return style.tag != config::FontStyle::Tag::false_; }

}  // namespace

Result<DerivedConfig> DerivedConfig::init(const config::Config& c) {
  DerivedConfig d;
  try {
    d.custom_shaders = c.custom_shader.list;
    d.background_image = c.background_image;
    d.font_features = c.font_feature.list;
    // The regular face stays on even when its own style key is "false".
    d.font_styles = {true, style_enabled(c.font_style_bold), style_enabled(c.font_style_italic),
                     style_enabled(c.font_style_bold_italic)};
    d.links.reserve(c.link.links.size());
    for (const config::Link& link : c.link.links) {
      auto compiled = regex::Regex::compile(link.regex);
      if (!compiled) return compiled.error();
      // The mask keeps the tag within 0 to 3, the values Link::Highlight names.
      d.links.push_back(Link{std::move(*compiled), static_cast<Link::Highlight>(link.highlight_tag & 3),
                             link.highlight_mods});
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  d.cursor_opacity = clamp_unit(c.cursor_opacity);
  d.background_opacity = clamp_unit(c.background_opacity);
  d.foreground = c.foreground;
  d.background_image_opacity = c.background_image_opacity;
  d.min_contrast = static_cast<float>(c.minimum_contrast);
  d.bold_color = c.bold_color;
  d.background = c.background;
  d.cursor_text = c.cursor_text;
  d.selection_background = c.selection_background;
  d.selection_foreground = c.selection_foreground;
  d.search_background = c.search_background;
  d.background_opacity_cells = c.background_opacity_cells;
  d.search_selected_background = c.search_selected_background;
  d.search_selected_foreground = c.search_selected_foreground;
  d.cursor_color = c.cursor_color;
  // Rounds up, so 0.5 gives 127.5 and then 128. The clamp must come first: it keeps the product
  // within 0 to 255, which fits the byte.
  d.faint_opacity = static_cast<uint8_t>(std::ceil(clamp_unit(c.faint_opacity) * 255.0));
  d.font_shaping_break_cursor = c.font_shaping_break.has(config::FontShapingBreak::cursor);
  d.padding_color = c.window_padding_color;
  d.search_foreground = c.search_foreground;
  d.thicken_strength = c.font_thicken_strength;
  d.background_image_position = c.background_image_position;
  d.background_image_fit = c.background_image_fit;
  d.background_image_repeat = c.background_image_repeat;
  d.thicken = c.font_thicken;
  d.vsync = c.window_vsync;
  d.colorspace = c.window_colorspace;
  d.alpha_blending = c.alpha_blending;
  d.background_blur = c.background_blur;
  return d;
}

}  // namespace halvane::renderer::generic
