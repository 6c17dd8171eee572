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

// The attribute applied to a style; false for an unknown one, which changes
// nothing. Inline: SGR sequences come between most runs of coloured text.
inline bool apply(Style& st, const Attribute& a) {
  using Tag = Attribute::Tag;
  switch (a.tag) {
    case Tag::unset: st = Style{}; break;
    case Tag::unknown: return false;
    case Tag::bold: st.flags |= Style::kBold; break;
    case Tag::reset_bold: st.flags &= ~(Style::kBold | Style::kFaint); break;
    case Tag::italic: st.flags |= Style::kItalic; break;
    case Tag::reset_italic: st.flags &= ~Style::kItalic; break;
    case Tag::faint: st.flags |= Style::kFaint; break;
    case Tag::underline: st.setUnderline(a.underline); break;
    case Tag::underline_color: st.underline_color = Color::rgb(a.rgb); break;
    case Tag::underline_color_256: st.underline_color = Color::palette(a.index); break;
    case Tag::reset_underline_color: st.underline_color = Color::none(); break;
    case Tag::overline: st.flags |= Style::kOverline; break;
    case Tag::reset_overline: st.flags &= ~Style::kOverline; break;
    case Tag::blink: st.flags |= Style::kBlink; break;
    case Tag::reset_blink: st.flags &= ~Style::kBlink; break;
    case Tag::inverse: st.flags |= Style::kInverse; break;
    case Tag::reset_inverse: st.flags &= ~Style::kInverse; break;
    case Tag::invisible: st.flags |= Style::kInvisible; break;
    case Tag::reset_invisible: st.flags &= ~Style::kInvisible; break;
    case Tag::strikethrough: st.flags |= Style::kStrikethrough; break;
    case Tag::reset_strikethrough: st.flags &= ~Style::kStrikethrough; break;
    case Tag::direct_color_fg: st.fg_color = Color::rgb(a.rgb); break;
    case Tag::direct_color_bg: st.bg_color = Color::rgb(a.rgb); break;
    case Tag::fg_8:
    case Tag::fg_8_bright:
    case Tag::fg_256: st.fg_color = Color::palette(a.index); break;
    case Tag::bg_8:
    case Tag::bg_8_bright:
    case Tag::bg_256: st.bg_color = Color::palette(a.index); break;
    case Tag::reset_fg: st.fg_color = Color::none(); break;
    case Tag::reset_bg: st.bg_color = Color::none(); break;
  }
  return true;
}

}  // namespace halvane::terminal::sgr
