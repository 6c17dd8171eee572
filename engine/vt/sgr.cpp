/*
 * Reads a list of SGR parameters one attribute at a time, with `index` as the state carried
 * between calls. next_attribute sorts by the number and by whether a colon follows it, and the
 * small builders fill `out` from a blank attribute, so a reused one keeps nothing old. Parameters
 * that form no known attribute come back as unknown, with views into the list the parser was
 * given, so that list must outlive them. next_common in the header reads the frequent forms
 * itself, so a change to those here must be made there too.
 */
#include "vt/sgr.h"

namespace halvane::vt::sgr {
namespace {

using terminal::sgr::Attribute;
using terminal::sgr::UnderlineStyle;

bool simple(Attribute& out, Attribute::Tag tag) {
  out = Attribute{};
  out.tag = tag;
  return true;
}

bool with_index(Attribute& out, Attribute::Tag tag, uint8_t index) {
  out = Attribute{};
  out.tag = tag;
  out.index = index;
  return true;
}

bool underline(Attribute& out, UnderlineStyle style) {
  out = Attribute{};
  out.tag = Attribute::Tag::underline;
  out.underline = style;
  return true;
}

bool direct(Attribute& out, Attribute::Tag tag, uint16_t r, uint16_t g, uint16_t b) {
  out = Attribute{};
  out.tag = tag;
  out.rgb = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  return true;
}

}  // namespace

// `partial` runs to the end of the list, not of the refused part, and `index` stays as the caller
// left it. So 26;1 gives unknown with 26 and 1, and the next call still reads the 1 as bold.
bool Parser::unknown_from(size_t a, Attribute& out) const {
  out = Attribute{};
  out.tag = Attribute::Tag::unknown;
  out.full = params_;
  out.partial = params_.subspan(a);
  return true;
}

// Moves `index` past the colon group it stands in. For 4:1:2;1 it starts at 1, finds one colon and
// stops at 3, where the 1 after the semicolon is read as bold.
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

bool Parser::parse_direct_color(Attribute::Tag target, size_t a, size_t r, bool colon, Attribute& out) {
  if (r < 5) return false;
  if (!colon) {
    index = a + 5;
    return direct(out, target, params_[a + 2], params_[a + 3], params_[a + 4]);
  }
  const size_t n = params_.size();
  // Counts the colons after the 2. Three mean that the colours follow at once, as in
  // 38:2:10:20:30; four mean one more parameter before them, which is skipped, as in
  // 38:2::10:20:30.
  size_t k = 0;
  while (a + 1 + k < n - 1 && sep_.test(static_cast<unsigned>(a + 1 + k))) ++k;
  if (k == 3) {
    index = a + 5;
    return direct(out, target, params_[a + 2], params_[a + 3], params_[a + 4]);
  }
  if (k == 4) {
    index = a + 6;
    return direct(out, target, params_[a + 3], params_[a + 4], params_[a + 5]);
  }
  consume_unknown_colon();
  return false;
}

bool Parser::next_attribute(Attribute& out) {
  using Tag = Attribute::Tag;
  const size_t a = index;
  const size_t n = params_.size();
  if (a >= n) {
    index = a + 1;
    // An empty list counts as one reset; `index` is then 1, so the next call ends.
    if (a == 0) return simple(out, Tag::unset);
    return false;
  }
  const size_t r = n - a;
  const uint16_t v = params_[a];
  const bool colon = sep_.test(static_cast<unsigned>(a));
  index = a + 1;

  if (colon && v != 4 && v != 38 && v != 48 && v != 58) {
    size_t j = a + 1;
    while (sep_.test(static_cast<unsigned>(j))) ++j;
    index = j + 1;
    out = Attribute{};
    out.tag = Tag::unknown;
    out.full = params_;
    // A colon after the last parameter would make the group one longer than the list, so the
    // length is held to what is left.
    const size_t len = j - a + 1 < r ? j - a + 1 : r;
    out.partial = params_.subspan(a, len);
    return true;
  }

  switch (v) {
    case 0: return simple(out, Tag::unset);
    case 1: return simple(out, Tag::bold);
    case 2: return simple(out, Tag::faint);
    case 3: return simple(out, Tag::italic);
    case 4: {
      if (!colon) return underline(out, UnderlineStyle::single);
      if (r < 2) return unknown_from(a, out);
      if (sep_.test(static_cast<unsigned>(a + 1))) {
        index = a + 1;
        consume_unknown_colon();
        return unknown_from(a, out);
      }
      index = a + 2;
      const uint16_t style = params_[a + 1];
      return underline(out, style <= 5 ? static_cast<UnderlineStyle>(style) : UnderlineStyle::single);
    }
    case 5:
    case 6: return simple(out, Tag::blink);
    case 7: return simple(out, Tag::inverse);
    case 8: return simple(out, Tag::invisible);
    case 9: return simple(out, Tag::strikethrough);
    case 21: return underline(out, UnderlineStyle::double_);
    case 22: return simple(out, Tag::reset_bold);
    case 23: return simple(out, Tag::reset_italic);
    case 24: return underline(out, UnderlineStyle::none);
    case 25: return simple(out, Tag::reset_blink);
    case 27: return simple(out, Tag::reset_inverse);
    case 28: return simple(out, Tag::reset_invisible);
    case 29: return simple(out, Tag::reset_strikethrough);
    case 39: return simple(out, Tag::reset_fg);
    case 49: return simple(out, Tag::reset_bg);
    case 53: return simple(out, Tag::overline);
    case 55: return simple(out, Tag::reset_overline);
    case 59: return simple(out, Tag::reset_underline_color);
    case 38:
    case 48:
    case 58: {
      if (r < 2) return unknown_from(a, out);
      const uint16_t s = params_[a + 1];
      if (s == 5) {
        // `index` is still just past the 38, so in 38;5 the 5 is read again, as blink.
        if (r < 3) return unknown_from(a, out);
        index = a + 3;
        const Tag tag = v == 38 ? Tag::fg_256 : v == 48 ? Tag::bg_256 : Tag::underline_color_256;
        return with_index(out, tag, static_cast<uint8_t>(params_[a + 2]));
      }
      if (s == 2) {
        const Tag tag = v == 38 ? Tag::direct_color_fg : v == 48 ? Tag::direct_color_bg : Tag::underline_color;
        if (parse_direct_color(tag, a, r, colon, out)) return true;
        return unknown_from(a, out);
      }
      return unknown_from(a, out);
    }
    default:
      break;
  }
  if (v >= 30 && v <= 37) return with_index(out, Tag::fg_8, static_cast<uint8_t>(v - 30));
  if (v >= 40 && v <= 47) return with_index(out, Tag::bg_8, static_cast<uint8_t>(v - 40));
  // Bright colours take the indexes 8 to 15: 90 - 82 = 8 and 97 - 82 = 15.
  if (v >= 90 && v <= 97) return with_index(out, Tag::bright_fg_8, static_cast<uint8_t>(v - 82));
  if (v >= 100 && v <= 107) return with_index(out, Tag::bright_bg_8, static_cast<uint8_t>(v - 92));
  return unknown_from(a, out);
}

}  // namespace halvane::vt::sgr
