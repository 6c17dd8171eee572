/*
 * Resolves a style's colours to RGB, with the palette, the default foreground and the bold setting
 * supplied by the caller.
 */
#include "terminal/style.h"

#include "terminal/page.h"

namespace halvane::terminal {

RGB Style::fg(const FgOptions& options) const {
  const Palette& palette = *options.palette;
  const bool bold_on = bold() && options.bold.has_value();
  switch (fg_color.tag) {
    case ColorTag::none:
      if (bold_on && std::holds_alternative<RGB>(*options.bold)) return std::get<RGB>(*options.bold);
      return options.default_fg;
    case ColorTag::palette: {
      const uint8_t i = fg_color.palette_index();
      // Any bold setting brightens the first eight entries, so index 3 becomes 11; a bold colour
      // is not used here.
      if (bold_on && i < 8) return palette[i + 8];
      return palette[i];
    }
    case ColorTag::rgb: {
      const RGB c = fg_color.rgb_value();
      // An explicit colour equal to the default foreground is treated like the default one.
      if (bold_on && c == options.default_fg && std::holds_alternative<RGB>(*options.bold)) {
        return std::get<RGB>(*options.bold);
      }
      return c;
    }
  }
  return options.default_fg;
}

std::optional<RGB> Style::bg(const Cell& cell, const Palette& palette) const {
  // A colour stored in the cell itself wins over the style's background.
  switch (cell.content_tag()) {
    case Cell::ContentTag::bg_color_palette: return palette[cell.color_palette()];
    case Cell::ContentTag::bg_color_rgb: return cell.color_rgb();
    default: break;
  }
  switch (bg_color.tag) {
    case ColorTag::palette: return palette[bg_color.palette_index()];
    case ColorTag::rgb: return bg_color.rgb_value();
    case ColorTag::none: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace halvane::terminal
