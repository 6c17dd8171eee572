#pragma once
// The visual style of a cell: three colours and attribute flags. Pages intern
// styles in their style set; cells carry only the 16-bit id (0 = default).

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace halvane::terminal {

struct RGB {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const RGB&) const = default;
};

using Palette = std::array<RGB, 256>;

enum class ColorTag : uint8_t { none = 0, palette = 1, rgb = 2 };

// 4 value bytes (palette index in the first; red, green, blue in the first
// three) and a tag. Bytes the tag does not use are ignored.
struct alignas(4) Color {
  std::array<uint8_t, 4> value{};
  ColorTag tag = ColorTag::none;

  static Color none() { return {}; }
  static Color palette(uint8_t index) { return Color{{index, 0, 0, 0}, ColorTag::palette}; }
  static Color rgb(RGB c) { return Color{{c.r, c.g, c.b, 0}, ColorTag::rgb}; }

  uint8_t paletteIndex() const { return value[0]; }
  RGB rgbValue() const { return RGB{value[0], value[1], value[2]}; }
  // 0 for none, the index for palette, red | green << 8 | blue << 16 for rgb.
  uint32_t packed() const {
    switch (tag) {
      case ColorTag::none: return 0;
      case ColorTag::palette: return value[0];
      case ColorTag::rgb: return value[0] | (uint32_t{value[1]} << 8) | (uint32_t{value[2]} << 16);
    }
    return 0;
  }
  bool eql(const Color& other) const { return tag == other.tag && packed() == other.packed(); }
};

enum class Underline : uint8_t { none = 0, single = 1, double_ = 2, curly = 3, dotted = 4, dashed = 5 };

struct Cell;

struct Style {
  // Flag bits.
  static constexpr uint16_t kBold = 1 << 0;
  static constexpr uint16_t kItalic = 1 << 1;
  static constexpr uint16_t kFaint = 1 << 2;
  static constexpr uint16_t kBlink = 1 << 3;
  static constexpr uint16_t kInverse = 1 << 4;
  static constexpr uint16_t kInvisible = 1 << 5;
  static constexpr uint16_t kStrikethrough = 1 << 6;
  static constexpr uint16_t kOverline = 1 << 7;
  static constexpr int kUnderlineShift = 8;
  static constexpr uint16_t kUnderlineMask = 0x7 << kUnderlineShift;

  Color fg_color;
  Color bg_color;
  Color underline_color;
  uint16_t flags = 0;

  bool bold() const { return flags & kBold; }
  Underline underline() const { return static_cast<Underline>((flags & kUnderlineMask) >> kUnderlineShift); }
  void setUnderline(Underline u) {
    flags = static_cast<uint16_t>((flags & ~kUnderlineMask) | (static_cast<uint16_t>(u) << kUnderlineShift));
  }

  // Inline: the style set's lookups compare and hash on every probe and add.
  bool isDefault() const { return eql(Style{}); }
  bool eql(const Style& other) const {
    return flags == other.flags && fg_color.eql(other.fg_color) && bg_color.eql(other.bg_color) &&
           underline_color.eql(other.underline_color);
  }
  uint64_t hash() const {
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

  // The bold colour of the configuration: "bright" or a colour.
  struct Bright {};
  using BoldColor = std::variant<Bright, RGB>;
  struct FgOptions {
    RGB default_fg;
    const Palette* palette = nullptr;
    std::optional<BoldColor> bold;
  };

  RGB fg(const FgOptions& options) const;
  std::optional<RGB> bg(const Cell& cell, const Palette& palette) const;
};
static_assert(sizeof(Color) == 8 && sizeof(Style) == 28);

}  // namespace halvane::terminal
