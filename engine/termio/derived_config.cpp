/*
 * Turns the loaded configuration into the I/O side's own values. DerivedConfig::from copies the
 * fields and has derive_palette build the 256 colours. That starts from the configured entries
 * and, when generation applies, fills the cube (16 to 231) and grey ramp (232 to 255) by
 * interpolating in LAB, leaving explicitly set entries alone.
 */
#include "termio/derived_config.h"

#include "terminal/color.h"

namespace halvane::termio {
namespace {

using terminal::RGB;
using terminal::color::LAB;

RGB rgb(const config::Color& c) { return {c.r, c.g, c.b}; }

LAB lerp(const LAB& a, const LAB& b, float t) {
  return {a.l + (b.l - a.l) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t};
}

}  // namespace

terminal::Palette derive_palette(const config::Config& config) {
  terminal::Palette out;
  for (size_t i = 0; i < 256; ++i) out[i] = rgb(config.palette.colors[i]);
  bool any_set = false;
  for (uint64_t word : config.palette.mask) any_set = any_set || word != 0;
  if (!config.palette_generate || !any_set) return out;

  const LAB background = LAB::from_rgb(rgb(config.background));
  const LAB foreground = LAB::from_rgb(rgb(config.foreground));
  // The cube's eight corners, indexed by bits: 1 for red, 2 for green, 4 for blue. Corners 0 and 7
  // come from the background and foreground, not from palette entries 0 and 7.
  LAB base[8];
  for (size_t i = 1; i <= 6; ++i) base[i] = LAB::from_rgb(out[i]);
  // A dark theme runs from the background to the foreground; a light one the
  // other way round, unless harmonious keeps the background first.
  const bool dark = background.l <= foreground.l;
  base[0] = dark || config.palette_harmonious ? background : foreground;
  base[7] = dark || config.palette_harmonious ? foreground : background;

  const auto keep = [&](size_t index) { return config.palette.is_set(index); };
  // Red blends four pairs of corners, green blends those results into two, and blue blends the
  // last pair, so the outer steps are computed once per row.
  for (int r = 0; r < 6; ++r) {
    const float tr = static_cast<float>(r) / 5.0f;
    const LAB e0 = lerp(base[0], base[1], tr), e1 = lerp(base[2], base[3], tr);
    const LAB e2 = lerp(base[4], base[5], tr), e3 = lerp(base[6], base[7], tr);
    for (int g = 0; g < 6; ++g) {
      const float tg = static_cast<float>(g) / 5.0f;
      const LAB f0 = lerp(e0, e1, tg), f1 = lerp(e2, e3, tg);
      for (int b = 0; b < 6; ++b) {
        // Red 5, green 0, blue 0 gives 196, which is exactly base[1].
        const size_t index = 16 + 36 * r + 6 * g + b;
        if (keep(index)) continue;
        out[index] = lerp(f0, f1, static_cast<float>(b) / 5.0f).to_rgb();
      }
    }
  }
  for (int i = 1; i <= 24; ++i) {
    const size_t index = 231 + i;
    if (keep(index)) continue;
    // The fraction runs from 0.04 to 0.96, so the ramp leaves out both end colours, which the cube
    // has at 16 and 231.
    out[index] = lerp(base[0], base[7], static_cast<float>(i) / 25.0f).to_rgb();
  }
  return out;
}

DerivedConfig DerivedConfig::from(const config::Config& config) {
  DerivedConfig d;
  d.image_storage_limit = config.image_storage_limit;
  d.enquiry_response = config.enquiry_response;
  d.palette = derive_palette(config);
  d.cursor_style = config.cursor_style;
  // Stays optional, so an unset value remains distinct from an explicit off.
  d.cursor_blink = config.cursor_style_blink;
  d.cursor_color = config.cursor_color;
  d.foreground = rgb(config.foreground);
  d.background = rgb(config.background);
  d.osc_color_report_format = config.osc_color_report_format;
  d.clipboard_write = config.clipboard_write;
  d.conditional_state = config._conditional_state;
  d.scroll_to_bottom_output = config.scroll_to_bottom.has(config::ScrollToBottom::output);
  return d;
}

terminal::Screen::VisualStyle cursor_visual_style(config::CursorStyle style) {
  switch (style) {
    case config::CursorStyle::bar: return terminal::Screen::VisualStyle::bar;
    case config::CursorStyle::block: return terminal::Screen::VisualStyle::block;
    case config::CursorStyle::underline: return terminal::Screen::VisualStyle::underline;
    case config::CursorStyle::block_hollow: return terminal::Screen::VisualStyle::block_hollow;
  }
  // Reached only by a value outside the enumerators; block is the fallback.
  return terminal::Screen::VisualStyle::block;
}

}  // namespace halvane::termio
