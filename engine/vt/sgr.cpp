#include "vt/sgr.h"

namespace halvane::vt::sgr {
namespace {

Attribute simple(Attribute::Tag tag) {
  Attribute a;
  a.tag = tag;
  return a;
}

Attribute with_index(Attribute::Tag tag, uint8_t index) {
  Attribute a;
  a.tag = tag;
  a.index = index;
  return a;
}

Attribute underline(UnderlineStyle style) {
  Attribute a;
  a.tag = Attribute::Tag::underline;
  a.underline = style;
  return a;
}

}  // namespace

const char* tag_name(Attribute::Tag tag) {
  static constexpr const char* kNames[] = {
      "unset", "unknown", "bold", "reset_bold", "italic", "reset_italic", "faint", "underline",
      "underline_color", "256_underline_color", "reset_underline_color", "overline", "reset_overline", "blink",
      "reset_blink", "inverse", "reset_inverse", "invisible", "reset_invisible", "strikethrough",
      "reset_strikethrough", "direct_color_fg", "direct_color_bg", "8_bg", "8_fg", "reset_fg", "reset_bg",
      "8_bright_bg", "8_bright_fg", "256_bg", "256_fg",
  };
  return kNames[static_cast<int>(tag)];
}

Attribute Parser::unknown_from(size_t a) const {
  Attribute out;
  out.tag = Attribute::Tag::unknown;
  out.full = params_;
  out.partial = params_.subspan(a);
  return out;
}

void Parser::consume_unknown_colon() {
  const size_t n = params_.size();
  const size_t i = index;
  if (i + 1 >= n) {
    index = i + 1;
    return;
  }
  size_t k = 0;
  while (sep_.test(static_cast<unsigned>(i + k)) && i + k + 1 < n) ++k;
  index = i + k + 1;
}

std::optional<Attribute> Parser::parse_direct_color(Attribute::Tag target, size_t a, size_t r, bool colon) {
  if (r < 5) return std::nullopt;
  Attribute out;
  out.tag = target;
  if (!colon) {
    index = a + 5;
    out.rgb = {static_cast<uint8_t>(params_[a + 2]), static_cast<uint8_t>(params_[a + 3]),
               static_cast<uint8_t>(params_[a + 4])};
    return out;
  }
  const size_t n = params_.size();
  size_t k = 0;
  while (a + 1 + k < n - 1 && sep_.test(static_cast<unsigned>(a + 1 + k))) ++k;
  if (k == 3) {
    index = a + 5;
    out.rgb = {static_cast<uint8_t>(params_[a + 2]), static_cast<uint8_t>(params_[a + 3]),
               static_cast<uint8_t>(params_[a + 4])};
    return out;
  }
  if (k == 4) {
    index = a + 6;
    out.rgb = {static_cast<uint8_t>(params_[a + 3]), static_cast<uint8_t>(params_[a + 4]),
               static_cast<uint8_t>(params_[a + 5])};
    return out;
  }
  consume_unknown_colon();
  return std::nullopt;
}

std::optional<Attribute> Parser::next() {
  using Tag = Attribute::Tag;
  const size_t a = index;
  const size_t n = params_.size();
  if (a >= n) {
    index = a + 1;
    if (a == 0) return simple(Tag::unset);
    return std::nullopt;
  }
  const size_t r = n - a;
  const uint16_t v = params_[a];
  const bool colon = sep_.test(static_cast<unsigned>(a));
  index = a + 1;

  if (colon && v != 4 && v != 38 && v != 48 && v != 58) {
    size_t j = a + 1;
    while (sep_.test(static_cast<unsigned>(j))) ++j;
    index = j + 1;
    Attribute out;
    out.tag = Tag::unknown;
    out.full = params_;
    const size_t len = j - a + 1 < r ? j - a + 1 : r;
    out.partial = params_.subspan(a, len);
    return out;
  }

  switch (v) {
    case 0: return simple(Tag::unset);
    case 1: return simple(Tag::bold);
    case 2: return simple(Tag::faint);
    case 3: return simple(Tag::italic);
    case 4: {
      if (!colon) return underline(UnderlineStyle::single);
      if (r < 2) return unknown_from(a);
      if (sep_.test(static_cast<unsigned>(a + 1))) {
        index = a + 1;
        consume_unknown_colon();
        return unknown_from(a);
      }
      index = a + 2;
      const uint16_t style = params_[a + 1];
      return underline(style <= 5 ? static_cast<UnderlineStyle>(style) : UnderlineStyle::single);
    }
    case 5:
    case 6: return simple(Tag::blink);
    case 7: return simple(Tag::inverse);
    case 8: return simple(Tag::invisible);
    case 9: return simple(Tag::strikethrough);
    case 21: return underline(UnderlineStyle::double_);
    case 22: return simple(Tag::reset_bold);
    case 23: return simple(Tag::reset_italic);
    case 24: return underline(UnderlineStyle::none);
    case 25: return simple(Tag::reset_blink);
    case 27: return simple(Tag::reset_inverse);
    case 28: return simple(Tag::reset_invisible);
    case 29: return simple(Tag::reset_strikethrough);
    case 39: return simple(Tag::reset_fg);
    case 49: return simple(Tag::reset_bg);
    case 53: return simple(Tag::overline);
    case 55: return simple(Tag::reset_overline);
    case 59: return simple(Tag::reset_underline_color);
    case 38:
    case 48:
    case 58: {
      if (r < 2) return unknown_from(a);
      const uint16_t s = params_[a + 1];
      if (s == 5) {
        if (r < 3) return unknown_from(a);
        index = a + 3;
        const Tag tag = v == 38 ? Tag::fg_256 : v == 48 ? Tag::bg_256 : Tag::underline_color_256;
        return with_index(tag, static_cast<uint8_t>(params_[a + 2]));
      }
      if (s == 2) {
        const Tag tag = v == 38 ? Tag::direct_color_fg : v == 48 ? Tag::direct_color_bg : Tag::underline_color;
        if (auto color = parse_direct_color(tag, a, r, colon)) return color;
        return unknown_from(a);
      }
      return unknown_from(a);
    }
    default:
      break;
  }
  if (v >= 30 && v <= 37) return with_index(Tag::fg_8, static_cast<uint8_t>(v - 30));
  if (v >= 40 && v <= 47) return with_index(Tag::bg_8, static_cast<uint8_t>(v - 40));
  if (v >= 90 && v <= 97) return with_index(Tag::bright_fg_8, static_cast<uint8_t>(v - 82));
  if (v >= 100 && v <= 107) return with_index(Tag::bright_bg_8, static_cast<uint8_t>(v - 92));
  return unknown_from(a);
}

}  // namespace halvane::vt::sgr
