// A 24-bit colour and the X11 colour specifications programs write it in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvane::vt {

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const RGB&) const = default;

  // "#rgb" to "#rrrrggggbbbb", an X11 colour name, "rgb:r/g/b" (1 to 4 hex
  // digits each) or "rgbi:r/g/b" (intensities 0 to 1); none when the text is
  // none of them.
  static std::optional<RGB> parse(std::string_view text);
  // One channel of 1 to 4 hex digits, scaled to a byte.
  static std::optional<uint8_t> from_hex(std::string_view text);
  // One channel written as a number from 0 to 1.
  static std::optional<uint8_t> from_intensity(std::string_view text);
};

}  // namespace halvane::vt
