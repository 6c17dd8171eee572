// Decodes the parameters of one SGR sequence into attributes, one per call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vt/color.h"
#include "vt/parser.h"

namespace halvane::vt {

namespace sgr {

enum class UnderlineStyle : uint8_t { none, single, double_, curly, dotted, dashed };

enum class BasicColor : uint8_t {
  black, red, green, yellow, blue, magenta, cyan, white,
  bright_black, bright_red, bright_green, bright_yellow, bright_blue, bright_magenta, bright_cyan, bright_white,
};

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
  RGB rgb;                        // underline_color, direct_color_*
  uint8_t index = 0;              // *_256 palette index, *_8 BasicColor value
  UnderlineStyle underline = UnderlineStyle::none;
  std::span<const uint16_t> full;     // unknown
  std::span<const uint16_t> partial;  // unknown
};

// The tag's name in the attribute's text form ("8_fg", "256_underline_color", ...).
const char* tag_name(Attribute::Tag tag);

class Parser {
 public:
  Parser(std::span<const uint16_t> params, ParamsSep sep) : params_(params), sep_(sep) {}

  // Writes the next attribute over `out`; false when there is none.
  bool next(Attribute& out);
  std::optional<Attribute> next() {
    Attribute out;
    if (!next(out)) return std::nullopt;
    return out;
  }

  size_t index = 0;

 private:
  bool unknown_from(size_t a, Attribute& out) const;
  bool parse_direct_color(Attribute::Tag target, size_t a, size_t r, bool colon, Attribute& out);
  void consume_unknown_colon();

  std::span<const uint16_t> params_;
  ParamsSep sep_;
};

}  // namespace sgr
}  // namespace halvane::vt
