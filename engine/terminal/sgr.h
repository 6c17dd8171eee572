#pragma once
// One SGR attribute as the terminal applies it to the cursor style. The
// parser's own attribute type maps onto this one.

#include <cstdint>

#include "terminal/style.h"

namespace halvane::terminal::sgr {

struct Attribute {
  enum class Tag : uint8_t {
    unset,
    unknown,
    bold,
    reset_bold,
    italic,
    reset_italic,
    faint,
    underline,
    underline_color,
    underline_color_256,
    reset_underline_color,
    overline,
    reset_overline,
    blink,
    reset_blink,
    inverse,
    reset_inverse,
    invisible,
    reset_invisible,
    strikethrough,
    reset_strikethrough,
    direct_color_fg,
    direct_color_bg,
    fg_8,
    fg_8_bright,
    fg_256,
    bg_8,
    bg_8_bright,
    bg_256,
    reset_fg,
    reset_bg,
  };

  Tag tag = Tag::unset;
  Underline underline = Underline::none;  // underline
  RGB rgb;                                // underline_color, direct_color_*
  uint8_t index = 0;                      // palette indexes

  static Attribute of(Tag t) {
    Attribute a;
    a.tag = t;
    return a;
  }
  static Attribute withIndex(Tag t, uint8_t i) {
    Attribute a = of(t);
    a.index = i;
    return a;
  }
  static Attribute withRgb(Tag t, RGB c) {
    Attribute a = of(t);
    a.rgb = c;
    return a;
  }
  static Attribute withUnderline(Underline u) {
    Attribute a = of(Tag::underline);
    a.underline = u;
    return a;
  }
};

}  // namespace halvane::terminal::sgr
