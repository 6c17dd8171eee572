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
      const uint8_t i = fg_color.paletteIndex();
      if (bold_on && i < 8) return palette[i + 8];
      return palette[i];
    }
    case ColorTag::rgb: {
      const RGB c = fg_color.rgbValue();
      if (bold_on && c == options.default_fg && std::holds_alternative<RGB>(*options.bold)) {
        return std::get<RGB>(*options.bold);
      }
      return c;
    }
  }
  return options.default_fg;
}

std::optional<RGB> Style::bg(const Cell& cell, const Palette& palette) const {
  switch (cell.contentTag()) {
    case Cell::ContentTag::bg_color_palette: return palette[cell.colorPalette()];
    case Cell::ContentTag::bg_color_rgb: return cell.colorRgb();
    default: break;
  }
  switch (bg_color.tag) {
    case ColorTag::palette: return palette[bg_color.paletteIndex()];
    case ColorTag::rgb: return bg_color.rgbValue();
    case ColorTag::none: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace halvane::terminal
