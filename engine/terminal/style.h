#pragma once
// The visual style of a cell: three colours and attribute flags. Pages intern
// styles in their style set; cells carry only the 16-bit id (0 = default).

#include <array>
#include <bit>
#include <cstring>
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
  std::array<uint8_t, 3> unused{};  // so that a colour is 8 defined bytes

  static Color none() { return {}; }
  static Color palette(uint8_t index) { return of(index, ColorTag::palette); }
  static Color rgb(RGB c) { return of(c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16, ColorTag::rgb); }

  uint8_t palette_index() const { return value[0]; }
  RGB rgb_value() const { return RGB{value[0], value[1], value[2]}; }
  // 0 for none, the index for palette, red | green << 8 | blue << 16 for rgb.
  uint32_t packed() const {
    switch (tag) {
      case ColorTag::none: return 0;
      case ColorTag::palette: return value[0];
      case ColorTag::rgb: return value[0] | (uint32_t{value[1]} << 8) | (uint32_t{value[2]} << 16);
    }
    return 0;
  }
  // The value bytes the tag uses, the tag in the top byte; without branches,
  // as style lookups compare colours of every kind mixed.
  uint32_t key() const {
    static constexpr uint32_t kUsed[4] = {0, 0xff, 0xffffff, 0};
    static_assert(std::endian::native == std::endian::little);
    uint32_t bytes;
    std::memcpy(&bytes, value.data(), sizeof bytes);
    const auto t = static_cast<uint8_t>(tag);
    return (bytes & kUsed[t & 3]) | uint32_t{t} << 24;
  }
  bool eql(const Color& other) const { return key() == other.key(); }

 private:
  // Built as one word, so that a colour is stored at once and a key loaded
  // right after it comes from that store.
  static Color of(uint32_t bytes, ColorTag t) {
    static_assert(std::endian::native == std::endian::little);
    return std::bit_cast<Color>(bytes | uint64_t{static_cast<uint8_t>(t)} << 32);
  }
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
  void set_underline(Underline u) {
    flags = static_cast<uint16_t>((flags & ~kUnderlineMask) | (static_cast<uint16_t>(u) << kUnderlineShift));
  }

  // Everything that tells styles apart in 112 bits: equal keys, equal styles.
  // A caller that checks a style more than once works the key out once.
  struct Key {
    uint64_t lo = 0;
    uint64_t hi = 0;

    bool is_default() const { return (lo | hi) == 0; }
    bool operator==(const Key& other) const { return ((lo ^ other.lo) | (hi ^ other.hi)) == 0; }
  };
  Key key() const {
    return {fg_color.key() | uint64_t{bg_color.key()} << 32, underline_color.key() | uint64_t{flags} << 32};
  }

  // Inline: the style set's lookups compare and hash on every probe and add.
  bool is_default() const { return key().is_default(); }
  bool eql(const Style& other) const { return key() == other.key(); }
  // One wide multiply folded: every key bit reaches the low bits (the home
  // bucket) and the high ones (the set's fingerprint). Neither factor can
  // be 0: the tag bytes of a key are at most 2.
  uint64_t hash() const { return hash_of(key()); }
  static uint64_t hash_of(Key k) {
    const unsigned __int128 m =
        static_cast<unsigned __int128>(k.lo ^ 0xa0761d6478bd642full) * (k.hi ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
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
