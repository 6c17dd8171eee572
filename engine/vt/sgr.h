// Decodes the parameters of one SGR sequence into the terminal's attributes,
// one per call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "terminal/sgr.h"
#include "vt/parser.h"

namespace halvane::vt {

namespace sgr {

class Parser {
 public:
  Parser(std::span<const uint16_t> params, ParamsSep sep) : params_(params), sep_(sep) {}

  // Writes the next attribute over `out`; false when there is none (that
  // case inline: it ends every sequence).
  bool next(terminal::sgr::Attribute& out) {
    if (index >= params_.size() && index != 0) {
      ++index;
      return false;
    }
    return next_attribute(out);
  }
  std::optional<terminal::sgr::Attribute> next() {
    terminal::sgr::Attribute out;
    if (!next(out)) return std::nullopt;
    return out;
  }

  // next() for the frequent forms without a colon, inline; false when the
  // next parameter is in another form, which next() then takes.
  bool next_common(terminal::sgr::Attribute& out) {
    using Tag = terminal::sgr::Attribute::Tag;
    const size_t a = index;
    const size_t n = params_.size();
    if (a >= n || sep_.test(static_cast<unsigned>(a))) return false;
    const uint16_t v = params_[a];
    out = terminal::sgr::Attribute{};
    index = a + 1;
    if (v < 10) {
      out.tag = kSimple[v];
      if (v == 4) out.underline = terminal::sgr::UnderlineStyle::single;
    } else if (v >= 30 && v <= 37) out.tag = Tag::fg_8, out.index = static_cast<uint8_t>(v - 30);
    else if (v >= 40 && v <= 47) out.tag = Tag::bg_8, out.index = static_cast<uint8_t>(v - 40);
    else if ((v == 38 || v == 48) && a + 2 < n && params_[a + 1] == 5) {
      out.tag = v == 38 ? Tag::fg_256 : Tag::bg_256;
      out.index = static_cast<uint8_t>(params_[a + 2]);
      index = a + 3;
    } else if ((v == 38 || v == 48) && a + 4 < n && params_[a + 1] == 2) {
      out.tag = v == 38 ? Tag::direct_color_fg : Tag::direct_color_bg;
      out.rgb = {static_cast<uint8_t>(params_[a + 2]), static_cast<uint8_t>(params_[a + 3]),
                 static_cast<uint8_t>(params_[a + 4])};
      index = a + 5;
    } else {
      index = a;
      return false;
    }
    return true;
  }

  size_t index = 0;

 private:
  // The attributes 0 to 9 without a colon, as next() reads them (4 with a
  // single underline).
  static constexpr terminal::sgr::Attribute::Tag kSimple[10] = {
      terminal::sgr::Attribute::Tag::unset,     terminal::sgr::Attribute::Tag::bold,
      terminal::sgr::Attribute::Tag::faint,     terminal::sgr::Attribute::Tag::italic,
      terminal::sgr::Attribute::Tag::underline, terminal::sgr::Attribute::Tag::blink,
      terminal::sgr::Attribute::Tag::blink,     terminal::sgr::Attribute::Tag::inverse,
      terminal::sgr::Attribute::Tag::invisible, terminal::sgr::Attribute::Tag::strikethrough,
  };

  bool next_attribute(terminal::sgr::Attribute& out);
  bool unknown_from(size_t a, terminal::sgr::Attribute& out) const;
  bool parse_direct_color(terminal::sgr::Attribute::Tag target, size_t a, size_t r, bool colon,
                          terminal::sgr::Attribute& out);
  void consume_unknown_colon();

  std::span<const uint16_t> params_;
  ParamsSep sep_;
};

}  // namespace sgr
}  // namespace halvane::vt
