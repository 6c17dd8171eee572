// Colour values: single colours, terminal and bold colours, colour lists, the
// 256-entry palette and the light/dark theme pair.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/text.h"

namespace halvane::config {

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};
// A colour name of rgb.txt (letter case ignored) or 3 or 6 hex digits.
Err parse_color(Value value, Color& out);
Err parse_cli(Color& member, Value value);
void format_cli(const Color& member, Lines& out);
std::string color_hex(const Color& color);  // "#rrggbb"

struct TerminalColor {
  enum class Tag : uint8_t { color, cell_foreground, cell_background };
  Tag tag = Tag::color;
  Color color;
  bool operator==(const TerminalColor&) const = default;
};
Err parse_cli(TerminalColor& member, Value value);
void format_cli(const TerminalColor& member, Lines& out);

struct BoldColor {
  enum class Tag : uint8_t { color, bright };
  Tag tag = Tag::color;
  Color color;
  bool operator==(const BoldColor&) const = default;
};
Err parse_cli(BoldColor& member, Value value);
void format_cli(const BoldColor& member, Lines& out);

// At most 64 colours; kept twice for the host, always alike.
struct ColorList {
  static constexpr size_t kMax = 64;
  std::vector<Color> colors;
  std::vector<Color> colors_c;
  bool operator==(const ColorList&) const = default;
};
Err parse_cli(ColorList& member, Value value);
void format_cli(const ColorList& member, Lines& out);

struct Palette {
  std::array<Color, 256> colors;
  std::array<uint64_t, 4> mask{};  // entries set by a `palette` line
  static Palette defaults();
  bool is_set(size_t index) const { return mask[index / 64] & (uint64_t(1) << (index % 64)); }
  bool operator==(const Palette&) const = default;
};
Err parse_cli(Palette& member, Value value);
void format_cli(const Palette& member, Lines& out);

struct Theme {
  std::string light;
  std::string dark;
  bool operator==(const Theme&) const = default;
};
Err parse_cli(Theme& member, Value value);
void format_cli(const Theme& member, Lines& out);

}  // namespace halvane::config
