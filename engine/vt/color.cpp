/*
 * Turns colour text into 8-bit RGB. RGB::parse tries the forms in a fixed order: a leading #
 * decides at once, then the trimmed text is looked up as a name, and what is left must be rgb: or
 * rgbi: with three channels split by slashes. Hex channels go through scaled_hex and intensities
 * through from_intensity; both give nothing on bad input, and one bad channel fails the whole
 * colour.
 */
#include "vt/color.h"

#include <charconv>
#include <cstring>

#include "vt/x11_colors.h"

namespace halvane::vt {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A group of 1 to 4 hex digits scaled from its own range to 0-255.
std::optional<uint8_t> scaled_hex(std::string_view digits) {
  // Empty input would make max 0 and divide by zero; at most four digits keep value * 255 within
  // 32 bits.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  const uint32_t max = (1u << (4 * digits.size())) - 1;
  // Rounds down: "800" is 2048 * 255 / 4095 = 127, while "8" is 8 * 255 / 15 = 136.
  return static_cast<uint8_t>(value * 255 / max);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional point, optional exponent.
bool is_x11_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<uint8_t> RGB::from_hex(std::string_view text) { return scaled_hex(text); }

std::optional<uint8_t> RGB::from_intensity(std::string_view text) {
  // The grammar check comes first because from_chars would also take "inf" and "nan". It refuses
  // empty text too, so front() below is valid.
  if (!is_x11_float(text)) return std::nullopt;
  bool negative = false;
  // from_chars does not accept a leading plus, so the sign is taken off by hand and applied
  // afterwards.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  // "-0" passes, since negative zero compares equal to 0.0.
  if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return static_cast<uint8_t>(value * 255);
}

std::optional<RGB> RGB::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;

  if (text.front() == '#') {
    const std::string_view digits = text.substr(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 9 && digits.size() != 12) return std::nullopt;
    const size_t d = digits.size() / 3;
    const auto r = scaled_hex(digits.substr(0, d));
    const auto g = scaled_hex(digits.substr(d, d));
    const auto b = scaled_hex(digits.substr(2 * d, d));
    if (!r || !g || !b) return std::nullopt;
    return RGB{*r, *g, *b};
  }

  // Only names may have spaces around them; the rgb forms below read the untrimmed text.
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.size() >= x11::kMinNameLength && trimmed.size() <= x11::kMaxNameLength) {
    if (const auto named = x11::lookup(trimmed)) return named;
  }

  // Nine is the length of the shortest form, such as "rgb:0/0/0", so text[3] and text[4] exist.
  if (text.size() < 9 || text.substr(0, 3) != "rgb") return std::nullopt;
  const bool intensity = text[3] == 'i';
  const size_t colon = intensity ? 4 : 3;
  if (text[colon] != ':') return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  const size_t first = rest.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = rest.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The last part keeps any further slash: "1/2/3/4" leaves "3/4", which the channel parser
  // refuses.
  const std::string_view parts[3] = {rest.substr(0, first), rest.substr(first + 1, second - first - 1),
                                     rest.substr(second + 1)};
  uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const auto c = intensity ? from_intensity(parts[i]) : from_hex(parts[i]);
    if (!c) return std::nullopt;
    channels[i] = *c;
  }
  return RGB{channels[0], channels[1], channels[2]};
}

namespace x11 {

std::optional<RGB> lookup(std::string_view name) {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return std::nullopt;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Names of one length are adjacent, so the scan stops where the next length starts. Equal
  // lengths also keep candidate[k] inside the candidate's name.
  for (size_t i = kFirstOfLength[name.size()]; i < kFirstOfLength[name.size() + 1]; ++i) {
    const char* candidate = kColors[i].name;
    size_t k = 0;
    while (k < name.size() && lower(candidate[k]) == lower(name[k])) ++k;
    if (k == name.size()) return kColors[i].rgb;
  }
  return std::nullopt;
}

}  // namespace x11
}  // namespace halvane::vt
