// The text rules every configuration value parser shares: the three states of
// a value, blanks, booleans, numbers, quoted values, escapes and comma lists.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/errors.h"

#include "platform/utf8_append.h"

namespace halvane::config {

// A value as it reaches a parser: absent (no "="), empty, or text.
using Value = std::optional<std::string_view>;

// The value lines that write a member back (one per configuration line).
using Lines = std::vector<std::string>;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string_view trim_blanks(std::string_view text);
std::string_view trim_white(std::string_view text);
std::string_view trim_spaces(std::string_view text);  // 0x20 only

// "true", "t", "T", "1" / "false", "f", "F", "0"; anything else is nothing.
std::optional<bool> parse_bool_word(std::string_view text);

// Integer syntax: sign, optional 0x/0o/0b prefix, digits with inner underscores.
// Overflow when outside [min, max], InvalidCharacter for malformed text.
Err parse_integer(std::string_view text, int64_t min, uint64_t max, int64_t& out_signed, uint64_t& out_unsigned);

template <typename T>
Err parse_int(std::string_view text, T& out) {
  int64_t s = 0;
  uint64_t u = 0;
  constexpr bool is_signed = std::is_signed_v<T>;
  Err err = parse_integer(text, is_signed ? int64_t(std::numeric_limits<T>::min()) : 0,
                          uint64_t(std::numeric_limits<T>::max()), s, u);
  if (err != Err::None) return err;
  out = is_signed ? T(s) : T(u);
  return Err::None;
}

// Decimal digits only (an optional sign for signed types), for the few values
// that take plain decimal numbers.
template <typename T>
bool parse_decimal(std::string_view text, T& out) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  __int128 value = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > (__int128)UINT64_MAX) return false;
  }
  if (negative) value = -value;
  if (value < (__int128)std::numeric_limits<T>::min() || value > (__int128)std::numeric_limits<T>::max()) return false;
  out = T(value);
  return true;
}

// Floating-point syntax (decimal, hexadecimal with "0x", inner underscores,
// inf/infinity/nan in any case), rounded to the width of T.
bool parse_float(std::string_view text, float& out);
bool parse_float(std::string_view text, double& out);

// Shortest text that reads back to the same value, without exponent.
std::string format_float(double value);
std::string format_float(float value);

// Comma splitter: raw pieces, commas inside double quotes do not split, escapes
// are validated but left in place.
class CommaSplitter {
 public:
  explicit CommaSplitter(std::string_view text) : text_(text) {}
  // Nothing at the end; UnclosedQuote, UnfinishedEscape or IllegalEscape.
  Err next(std::optional<std::string_view>& piece);

 private:
  std::string_view text_;
  size_t index_ = 0;
};

// Decodes a piece that begins and ends with a double quote as a string
// literal; a piece without surrounding quotes is returned unchanged. Nothing
// when the literal does not decode.
std::optional<std::string> unquote(std::string_view piece);

// The configuration string syntax: escapes decoded, each escape's value
// written as a codepoint in UTF-8. InvalidString, Utf8CannotEncodeSurrogateHalf.
Err parse_string(std::string_view input, std::string& out);

// Appends `cp` in UTF-8.
using halvane::append_utf8;
// Decodes one UTF-8 sequence at `i`; false when invalid.
bool decode_utf8(std::string_view text, size_t& i, uint32_t& cp);
bool valid_utf8(std::string_view text);

// Walks the "name:value" pieces of a comma list, calling field(name, value)
// with the name trimmed and the value trimmed and unquoted. A piece without
// ":" or with a bad quoted literal is InvalidValue; the splitter's errors and
// the callback's pass up unchanged.
template <typename Field>
Err for_each_field(std::string_view text, Field field) {
  CommaSplitter splitter(text);
  while (true) {
    std::optional<std::string_view> piece;
    Err err = splitter.next(piece);
    if (err != Err::None) return err;
    if (!piece) return Err::None;
    size_t colon = piece->find(':');
    if (colon == std::string_view::npos) return Err::InvalidValue;
    auto value = unquote(trim_blanks(piece->substr(colon + 1)));
    if (!value) return Err::InvalidValue;
    err = field(trim_blanks(piece->substr(0, colon)), std::move(*value));
    if (err != Err::None) return err;
  }
}

// A text as a quoted literal that `unquote` reads back.
std::string quote(std::string_view text);

}  // namespace halvane::config
