/*
 * Reads font, codepoint, metric and selection values from configuration text and prints them back.
 * Every type here has a `parse_cli` and a `format_cli`; list types add to what they hold, so a
 * repeated key accumulates, while the others replace their value. Both codepoint maps read their
 * left side with `UnicodeRangeParser` through `each_range` and keep two lists that must stay
 * equally long, since printing pairs them by index. A key without a value is reported as
 * `ValueRequired` before anything is changed.
 */
#include "config/font_values.h"

#include <cstdio>

namespace halvane::config {

namespace {

// Pads to four digits and lets longer values grow: 0x41 prints as U+0041 and 0x1F600 as U+1F600.
// Eight digits, the most a 32-bit value has, still fit the buffer.
std::string hex_codepoint(uint32_t cp) {
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

std::string range_text(const CodepointRange& r) {
  if (r.first == r.last) return hex_codepoint(r.first);
  return hex_codepoint(r.first) + "-" + hex_codepoint(r.last);
}

// Splits at the first "=", so later ones belong to the right side: "a = b=c" gives "a" and "b=c".
// Both results are views into `text` and live no longer than it does.
bool split_at_equals(std::string_view text, std::string_view& left, std::string_view& right) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  left = trim_blanks(text.substr(0, eq));
  right = trim_blanks(text.substr(eq + 1));
  return true;
}

}  // namespace

Err parse_cli(RepeatableString& member, Value value) {
  if (!value) return Err::ValueRequired;
  member.list.emplace_back(*value);
  return Err::None;
}

void format_cli(const RepeatableString& member, Lines& out) {
  for (const auto& s : member.list) out.push_back(s);
}

Err parse_cli(FontStyle& member, Value value) {
  if (!value) return Err::ValueRequired;
  if (*value == "default") {
    member = FontStyle{};
  } else if (*value == "false") {
    member = FontStyle{FontStyle::Tag::false_, {}};
  } else {
    member = FontStyle{FontStyle::Tag::name, std::string(*value)};
  }
  return Err::None;
}

void format_cli(const FontStyle& member, Lines& out) {
  switch (member.tag) {
    case FontStyle::Tag::default_: out.push_back("default"); break;
    case FontStyle::Tag::false_: out.push_back("false"); break;
    case FontStyle::Tag::name: out.push_back(member.name); break;
  }
}

Err parse_cli(RepeatableFontVariation& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view tag, number;
  if (!split_at_equals(*value, tag, number)) return Err::InvalidValue;
  if (tag.size() != 4) return Err::InvalidValue;
  FontVariation v;
  // Packs the four bytes with the first one highest: "wght" becomes 0x77676874. The cast keeps a
  // byte above 0x7F from being sign-extended over the bytes already packed.
  for (char c : tag) v.id = (v.id << 8) | uint8_t(c);
  if (!parse_float(number, v.value)) return Err::InvalidValue;
  member.list.push_back(v);
  return Err::None;
}

void format_cli(const RepeatableFontVariation& member, Lines& out) {
  for (const auto& v : member.list) {
    std::string tag;
    // Takes the highest byte first, the reverse of the packing in `parse_cli`.
    for (int shift = 24; shift >= 0; shift -= 8) tag += char((v.id >> shift) & 0xFF);
    out.push_back(tag + "=" + format_float(v.value));
  }
}

void UnicodeRangeParser::skip_blanks() {
  while (i_ < text_.size() && is_blank(text_[i_])) i_++;
}

// Reads "U+" and at least one hex digit. The position moves on even when it fails, so a caller has
// to stop at an error and not try again.
bool UnicodeRangeParser::codepoint(uint32_t& cp) {
  if (i_ + 1 >= text_.size() || text_[i_] != 'U' || text_[i_ + 1] != '+') return false;
  i_ += 2;
  size_t digits = 0;
  cp = 0;
  while (i_ < text_.size() && isxdigit(uint8_t(text_[i_]))) {
    char c = text_[i_++];
    // Setting bit 0x20 turns a capital into a small letter, so "A" and "a" both give 10.
    cp = cp * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    // Checked after each digit, which keeps the next multiplication by 16 well inside 32 bits
    // however many digits follow.
    if (cp > 0x1FFFFF) return false;
    digits++;
  }
  return digits > 0;
}

// Success with an empty `range` marks the end of the list. For "U+41-U+43, U+50" the first call
// gives 41 to 43 and steps past the comma and blank, the second gives 50 to 50, and the third
// gives no range.
Err UnicodeRangeParser::next(std::optional<CodepointRange>& range) {
  range.reset();
  if (i_ >= text_.size()) return Err::None;
  uint32_t first;
  if (!codepoint(first)) return Err::InvalidValue;
  skip_blanks();
  if (i_ >= text_.size()) {
    range = CodepointRange{first, first};
    return Err::None;
  }
  if (text_[i_] == ',') {
    i_++;
    skip_blanks();
    if (i_ >= text_.size()) return Err::InvalidValue;
    range = CodepointRange{first, first};
    return Err::None;
  }
  if (text_[i_] != '-') return Err::InvalidValue;
  i_++;
  skip_blanks();
  uint32_t last;
  if (!codepoint(last)) return Err::InvalidValue;
  skip_blanks();
  if (i_ < text_.size()) {
    if (text_[i_] != ',') return Err::InvalidValue;
    i_++;
    skip_blanks();
  }
  // The bounds are compared once both are read; a reversed range such as U+43-U+41 is refused, not
  // swapped.
  if (first > last) return Err::InvalidValue;
  range = CodepointRange{first, last};
  return Err::None;
}

// Entries made before a bad range of the same line stay.
template <typename Add>
static Err each_range(std::string_view list, Add add) {
  UnicodeRangeParser parser(list);
  while (true) {
    std::optional<CodepointRange> range;
    Err err = parser.next(range);
    if (err != Err::None) return err;
    if (!range) return Err::None;
    add(*range);
  }
}

Err parse_cli(RepeatableCodepointMap& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view ranges, family;
  if (!split_at_equals(*value, ranges, family)) return Err::InvalidValue;
  FontDescriptor descriptor{std::string(family)};
  // Stores one descriptor per range, so "U+41-U+43,U+50=Foo" makes two entries, which print as two
  // lines: "U+0041-U+0043=Foo" and "U+0050=Foo".
  return each_range(ranges, [&](CodepointRange r) {
    member.ranges.push_back(r);
    member.descriptors.push_back(descriptor);
  });
}

void format_cli(const RepeatableCodepointMap& member, Lines& out) {
  for (size_t i = 0; i < member.ranges.size(); i++)
    out.push_back(range_text(member.ranges[i]) + "=" + member.descriptors[i].family);
}

Err parse_cli(RepeatableClipboardCodepointMap& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view ranges, replacement_text;
  if (!split_at_equals(*value, ranges, replacement_text)) return Err::InvalidValue;
  ClipboardReplacement replacement;
  // The prefix decides the kind: "U+20" is the codepoint 0x20, while a bare "U+" is an error and
  // not literal text. The replacement is read before the ranges, so a bad one adds no entry.
  if (replacement_text.size() >= 2 && replacement_text.starts_with("U+")) {
    uint32_t cp = 0;
    std::string_view digits = replacement_text.substr(2);
    if (digits.empty()) return Err::InvalidValue;
    for (char c : digits) {
      if (!isxdigit(uint8_t(c))) return Err::InvalidValue;
      cp = cp * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      if (cp > 0x1FFFFF) return Err::InvalidValue;
    }
    replacement = ClipboardReplacement{ClipboardReplacement::Tag::codepoint, cp, {}};
  } else {
    if (!valid_utf8(replacement_text)) return Err::InvalidValue;
    replacement = ClipboardReplacement{ClipboardReplacement::Tag::text, 0, std::string(replacement_text)};
  }
  return each_range(ranges, [&](CodepointRange r) {
    member.ranges.push_back(r);
    member.replacements.push_back(replacement);
  });
}

void format_cli(const RepeatableClipboardCodepointMap& member, Lines& out) {
  for (size_t i = 0; i < member.ranges.size(); i++) {
    const auto& r = member.replacements[i];
    std::string rhs = r.tag == ClipboardReplacement::Tag::codepoint ? hex_codepoint(r.codepoint) : r.text;
    out.push_back(range_text(member.ranges[i]) + "=" + rhs);
  }
}

Err parse_cli(MetricModifier& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = *value;
  if (text.empty()) return Err::InvalidFormat;
  if (text.back() == '%') {
    double n;
    if (!parse_float(text.substr(0, text.size() - 1), n)) return Err::InvalidFormat;
    double fraction = n / 100.0;
    // Stored as a factor: "20%" becomes 1.2, and "-100%" or less becomes 0, so the factor cannot
    // turn negative.
    member = MetricModifier{MetricModifier::Tag::percent, fraction <= -1 ? 0.0 : 1.0 + fraction, 0};
    return Err::None;
  }
  int32_t pixels;
  if (!parse_decimal(text, pixels)) return Err::InvalidFormat;
  member = MetricModifier{MetricModifier::Tag::absolute, 1.0, pixels};
  return Err::None;
}

void format_cli(const MetricModifier& member, Lines& out) {
  if (member.tag == MetricModifier::Tag::absolute) {
    out.push_back(std::to_string(member.absolute));
  } else {
    // Undoes the parser's sum: a factor of 1.2 prints as 20 percent.
    out.push_back(format_float((member.percent - 1.0) * 100.0) + "%");
  }
}

SelectionWordChars SelectionWordChars::defaults() {
  return {{0, ' ', '\t', '\'', '"', 0x2502, '`', '|', ':', ';', ',', '(', ')', '[', ']', '{', '}', '<', '>', '$'}};
}

Err parse_cli(SelectionWordChars& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = *value;
  // Index 0 holds codepoint 0, which is not part of the text; `format_cli` skips it by starting at
  // 1. Collecting into a local list leaves the member as it was when a later character is refused.
  std::vector<uint32_t> list{0};
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\') {
      // One escape decoded alone: its codepoint is the character.
      size_t end = i + 1;
      if (end < text.size() && text[end] == 'x') end += 3;
      else if (end < text.size() && text[end] == 'u') end = text.find('}', end) == std::string_view::npos ? text.size() : text.find('}', end) + 1;
      else end += 1;
      // An escape cut off by the end of the text would otherwise put `end` past it, and `i` is set
      // from `end` below.
      end = std::min(end, text.size());
      std::string decoded;
      if (parse_string(text.substr(i, end - i), decoded) != Err::None || decoded.empty()) return Err::InvalidValue;
      size_t k = 0;
      uint32_t cp;
      // `k` must reach the end of the decoded bytes, so an escape stands for exactly one
      // codepoint.
      if (!decode_utf8(decoded, k, cp) || k != decoded.size()) return Err::InvalidValue;
      list.push_back(cp);
      i = end;
      continue;
    }
    uint32_t cp;
    // Moves `i` past the character it reads, which is what carries the loop forward here.
    if (!decode_utf8(text, i, cp)) return Err::InvalidValue;
    list.push_back(cp);
  }
  list.shrink_to_fit();
  member.codepoints = std::move(list);
  return Err::None;
}

void format_cli(const SelectionWordChars& member, Lines& out) {
  std::string text;
  for (size_t i = 1; i < member.codepoints.size(); i++) {
    uint32_t cp = member.codepoints[i];
    if (cp > 0x20 && cp < 0x7F && cp != '\\') {
      text += char(cp);
    } else {
      char buf[16];
      snprintf(buf, sizeof buf, "\\u{%x}", cp);
      text += buf;
    }
  }
  out.push_back(text);
}

}  // namespace halvane::config
