#pragma once
// The terminal's colour state: the 256-colour palette with the entries the
// program changed, and the background, foreground and cursor colours, each an
// override the program set over a configured default.

#include <bitset>
#include <optional>

#include "terminal/style.h"

namespace halvane::terminal::color {

// The xterm palette: 16 named colours, the 6x6x6 cube, 24 greys.
Palette default_palette();

struct DynamicPalette {
  std::bitset<256> mask;  // entries the program changed
  Palette current = default_palette();
  Palette initial = default_palette();

  void set(uint8_t index, RGB value) {
    current[index] = value;
    mask.set(index);
  }
  void reset(uint8_t index) {
    current[index] = initial[index];
    mask.reset(index);
  }
};

struct DynamicRGB {
  std::optional<RGB> override_;
  std::optional<RGB> default_;

  std::optional<RGB> get() const { return override_ ? override_ : default_; }
  void reset() { override_ = default_; }
};

struct LAB {
  float l = 0;
  float a = 0;
  float b = 0;

  static LAB from_rgb(RGB rgb);
  RGB to_rgb() const;
};

}  // namespace halvane::terminal::color
