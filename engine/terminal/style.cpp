#include "terminal/style.h"

#include "terminal/page.h"

namespace halvane::terminal {

uint32_t Color::packed() const {
  switch (tag) {
    case ColorTag::none: return 0;
    case ColorTag::palette: return value[0];
    case ColorTag::rgb: return value[0] | (uint32_t{value[1]} << 8) | (uint32_t{value[2]} << 16);
  }
  return 0;
}

bool Color::eql(const Color& other) const { return tag == other.tag && packed() == other.packed(); }

bool Style::eql(const Style& other) const {
  return flags == other.flags && fg_color.eql(other.fg_color) && bg_color.eql(other.bg_color) &&
         underline_color.eql(other.underline_color);
}

uint64_t Style::hash() const {
  // 128 bits from bit 0: three tags (8 bits each), three values (24 each), flags (16).
  const unsigned __int128 packed =
      static_cast<unsigned __int128>(static_cast<uint8_t>(fg_color.tag)) |
      static_cast<unsigned __int128>(static_cast<uint8_t>(bg_color.tag)) << 8 |
      static_cast<unsigned __int128>(static_cast<uint8_t>(underline_color.tag)) << 16 |
      static_cast<unsigned __int128>(fg_color.packed()) << 24 |
      static_cast<unsigned __int128>(bg_color.packed()) << 48 |
      static_cast<unsigned __int128>(underline_color.packed()) << 72 |
      static_cast<unsigned __int128>(flags) << 96;
  uint64_t x = static_cast<uint64_t>(packed) ^ static_cast<uint64_t>(packed >> 64);
  constexpr uint64_t k = 0xbea225f9eb34556dull;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  x *= k;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  return x;
}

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
