/*
 * Checks one JSON text in a single pass from left to right, with a stack of open brackets in place
 * of recursion and without building a document. The skipping helpers each check one token and
 * leave the cursor just behind it; the main loop joins them by the grammar. Strings are kept as
 * slices of the input and decoded only when they are reported. Members are reported as they are
 * met, so a text that turns out broken further on may already have reported some before the result
 * is false.
 */
#include "commands/sessions/json_skim.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavel::sessions {

namespace {

struct Cursor {
  const char* p;
  const char* end;
  bool at(char c) const { return p < end && *p == c; }
  void skip_blanks() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }
};

// Reads four bytes without a bounds check, so the caller must know they are there. "00e9" gives 14
// * 16 + 9 = 233; a character that is no hex digit gives -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// At the opening quote. Checks the string and gives its raw content.
bool skip_string(Cursor& c, std::string_view& raw, bool& escaped) {
  const char* start = ++c.p;
  escaped = false;
  while (c.p < c.end) {
    const auto ch = static_cast<unsigned char>(*c.p);
    if (ch == '"') {
      raw = std::string_view(start, c.p - start);
      ++c.p;
      return true;
    }
    // The unsigned byte matters here: as a signed char, the bytes of a multi-byte character would
    // be negative and count as control characters.
    if (ch < 0x20) return false;
    if (ch != '\\') {
      ++c.p;
      continue;
    }
    escaped = true;
    if (++c.p >= c.end) return false;
    const char e = *c.p;
    if (e != 'u') {
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
          e != 't') {
        return false;
      }
      ++c.p;
      continue;
    }
    // The cursor is on the "u", so five bytes are needed: the letter and its four digits.
    if (c.end - c.p < 5) return false;
    const int unit = hex4(c.p + 1);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    c.p += 5;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate must be followed by an escaped low one.
      if (c.end - c.p < 6 || c.p[0] != '\\' || c.p[1] != 'u') return false;
      const int low = hex4(c.p + 2);
      // The -1 of a bad digit also falls below 0xDC00 and is refused here.
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c.p += 6;
    }
  }
  return false;
}

// Without escapes the slice already is the text. Otherwise the quotes go back on and the full
// parser decodes it as a small document of its own.
std::string decode(std::string_view raw, bool escaped) {
  if (!escaped) return std::string(raw);
  std::string literal;
  literal.reserve(raw.size() + 2);
  literal += '"';
  literal += raw;
  literal += '"';
  const auto value = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
  return value.is_string() ? value.get<std::string>() : std::string(raw);
}

bool is_digit(const char* p, const char* end) { return p < end && *p >= '0' && *p <= '9'; }

bool skip_number(Cursor& c) {
  const char* start = c.p;
  if (c.at('-')) ++c.p;
  // A leading zero ends the integer part. In "01" the cursor stops before the 1, which the main
  // loop then refuses, as it is neither a comma nor a closing bracket.
  if (c.at('0')) {
    ++c.p;
  } else if (is_digit(c.p, c.end)) {
    while (is_digit(c.p, c.end)) ++c.p;
  } else {
    return false;
  }
  bool fraction_or_exponent = false;
  if (c.at('.')) {
    ++c.p;
    if (!is_digit(c.p, c.end)) return false;
    while (is_digit(c.p, c.end)) ++c.p;
    fraction_or_exponent = true;
  }
  if (c.at('e') || c.at('E')) {
    ++c.p;
    if (c.at('+') || c.at('-')) ++c.p;
    if (!is_digit(c.p, c.end)) return false;
    while (is_digit(c.p, c.end)) ++c.p;
    fraction_or_exponent = true;
  }
  // Integers beyond 64 bits and all other numbers are read as doubles, and
  // the full parser refuses those that overflow.
  if (fraction_or_exponent || c.p - start > 18) {
    // strtod needs a terminating zero, which a slice of the input does not have.
    const std::string digits(start, c.p);
    if (!std::isfinite(std::strtod(digits.c_str(), nullptr))) return false;
  }
  return true;
}

bool skip_literal(Cursor& c, std::string_view word) {
  if (static_cast<size_t>(c.end - c.p) < word.size() || std::string_view(c.p, word.size()) != word) {
    return false;
  }
  c.p += word.size();
  return true;
}

}  // namespace

bool skim_json(std::string_view text,
               const std::function<void(const std::string& key, const std::string& value)>& on_text) {
  Cursor c{text.data(), text.data() + text.size()};
  std::vector<char> open;  // '{' or '[' of each enclosing container
  std::string_view key;
  bool key_escaped = false;
  bool expect_key = false;
  for (;;) {
    c.skip_blanks();
    if (expect_key) {
      if (!c.at('"') || !skip_string(c, key, key_escaped)) return false;
      c.skip_blanks();
      if (!c.at(':')) return false;
      ++c.p;
      c.skip_blanks();
      expect_key = false;
    }
    // In {"a":{"b":"c"}} the text "c" is met with two containers open, so it is checked but not
    // reported.
    const bool top_member = open.size() == 1 && open.back() == '{';
    if (c.p >= c.end) return false;
    switch (*c.p) {
      case '{':
      case '[': {
        const char kind = *c.p++;
        open.push_back(kind);
        c.skip_blanks();
        // Only a container just opened may close without an element. After a comma a value or key
        // is required, which is why "[1,]" fails.
        if (c.at(kind == '{' ? '}' : ']')) {
          ++c.p;
          open.pop_back();
          break;
        }
        expect_key = kind == '{';
        continue;
      }
      case '"': {
        std::string_view raw;
        bool escaped = false;
        if (!skip_string(c, raw, escaped)) return false;
        if (top_member) on_text(decode(key, key_escaped), decode(raw, escaped));
        break;
      }
      case 't':
        if (!skip_literal(c, "true")) return false;
        break;
      case 'f':
        if (!skip_literal(c, "false")) return false;
        break;
      case 'n':
        if (!skip_literal(c, "null")) return false;
        break;
      default:
        if (!skip_number(c)) return false;
    }
    // After a value: close containers, or go on to the next element.
    for (;;) {
      c.skip_blanks();
      if (open.empty()) return c.p == c.end;
      if (c.at(',')) {
        ++c.p;
        expect_key = open.back() == '{';
        break;
      }
      if (!c.at(open.back() == '{' ? '}' : ']')) return false;
      ++c.p;
      // The closed container is itself a finished value of its parent, so the loop looks again for
      // a comma or the parent's bracket.
      open.pop_back();
    }
  }
}

}  // namespace kavel::sessions
