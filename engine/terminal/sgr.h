#pragma once
// One SGR attribute: what the VT parser decodes from a sequence and what the
// terminal applies to the cursor style, one type for both.

#include <cstdint>
#include <span>

#include "terminal/style.h"

namespace halvane::terminal::sgr {

// The underline kind an attribute carries is the style's own.
using UnderlineStyle = Underline;

// The 16 base palette entries; the value is the palette index.
enum class BasicColor : uint8_t {
  black, red, green, yellow, blue, magenta, cyan, white,
  bright_black, bright_red, bright_green, bright_yellow, bright_blue, bright_magenta, bright_cyan, bright_white,
};

struct Attribute {
  // In this order: the order is the tag numbering.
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
    bg_8,
    fg_8,
    reset_fg,
    reset_bg,
    bright_bg_8,
    bright_fg_8,
    bg_256,
    fg_256,
  };

  Tag tag = Tag::unset;
  UnderlineStyle underline = UnderlineStyle::none;  // underline
  RGB rgb;                                          // underline_color, direct_color_*
  uint8_t index = 0;                                // *_256 palette index, *_8 BasicColor value
  // unknown: the whole parameter list and the part left undecoded, slices
  // of the parser's parameters.
  std::span<const uint16_t> full;
  std::span<const uint16_t> partial;

  static Attribute of(Tag t) {
    Attribute a;
    a.tag = t;
    return a;
  }
  static Attribute with_index(Tag t, uint8_t i) {
    Attribute a = of(t);
    a.index = i;
    return a;
  }
  static Attribute with_rgb(Tag t, RGB c) {
    Attribute a = of(t);
    a.rgb = c;
    return a;
  }
  static Attribute with_underline(UnderlineStyle u) {
    Attribute a = of(Tag::underline);
    a.underline = u;
    return a;
  }
};

// The tag's name in the attribute's text form ("8_fg", "256_underline_color", ...).
const char* tag_name(Attribute::Tag tag);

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
    case Tag::underline: st.set_underline(a.underline); break;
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
    case Tag::bright_fg_8:
    case Tag::fg_256: st.fg_color = Color::palette(a.index); break;
    case Tag::bg_8:
    case Tag::bright_bg_8:
    case Tag::bg_256: st.bg_color = Color::palette(a.index); break;
    case Tag::reset_fg: st.fg_color = Color::none(); break;
    case Tag::reset_bg: st.bg_color = Color::none(); break;
  }
  return true;
}

}  // namespace halvane::terminal::sgr
