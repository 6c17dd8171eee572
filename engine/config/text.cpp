/*
 * Turns raw configuration text into booleans, numbers, strings and comma-separated pieces, and
 * writes numbers and strings back as text. The functions keep nothing between calls; only
 * CommaSplitter remembers its position. read_escape decodes escapes for the splitter, unquote and
 * parse_string, and each caller decides what a failure means. A comma list is split first and its
 * pieces unquoted afterwards, so the splitter leaves quotes and escapes in place. Views returned
 * by the trimming functions and the splitter point into the caller's text, which must outlive
 * them.
 */
#include "config/text.h"

#include <charconv>
#include <cmath>

#include "platform/utf8_decode.h"

namespace halvane::config {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_white(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<bool> parse_bool_word(std::string_view text) {
  if (text == "true" || text == "t" || text == "T" || text == "1") return true;
  if (text == "false" || text == "f" || text == "F" || text == "0") return false;
  return std::nullopt;
}

// Letters run past f up to z (35) and other characters give 99, so a caller rejects a bad digit
// with one comparison against its base.
static int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Takes the sign, then the prefix, then the digits, and checks the range last. The magnitude is
// gathered unsigned and compared with max or with the negated min, so "-128" passes for min -128
// while "-129" is Overflow. The outputs are written on success alone.
Err parse_integer(std::string_view text, int64_t min, uint64_t max, int64_t& out_signed, uint64_t& out_unsigned) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }
  int base = 10;
  // A prefix counts only with something after it: "0x" alone stays base 10 and fails at the x,
  // whose digit value is 33.
  if (text.size() - i > 2 && text[i] == '0') {
    char p = text[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  if (i >= text.size()) return Err::InvalidCharacter;
  unsigned __int128 value = 0;
  bool overflow = false;
  bool last_underscore = false;
  size_t first = i;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c == '_') {
      // Underscores may stand only between digits: "1_000" is 1000, while "_1", "1__0", "1_" and
      // "0x_1" are InvalidCharacter.
      if (i == first || last_underscore) return Err::InvalidCharacter;
      last_underscore = true;
      continue;
    }
    last_underscore = false;
    int d = digit_value(c);
    if (d >= base) return Err::InvalidCharacter;
    // After an overflow the scan goes on without adding, so a bad character later in the text
    // still gives InvalidCharacter rather than Overflow. Stopping the sum also keeps the 128-bit
    // value from wrapping on long input.
    if (!overflow) {
      value = value * base + d;
      if (value > (unsigned __int128)UINT64_MAX) overflow = true;
    }
  }
  if (last_underscore) return Err::InvalidCharacter;
  if (overflow) return Err::Overflow;
  if (negative) {
    // Widened before negating, because -INT64_MIN does not fit in int64_t. With min 0 only a
    // negative zero gets through.
    if (value > (unsigned __int128)(-(__int128)min)) return Err::Overflow;
    out_signed = int64_t(-(__int128)value);
    out_unsigned = 0;
    return Err::None;
  }
  if (value > max) return Err::Overflow;
  out_signed = int64_t(value);
  out_unsigned = uint64_t(value);
  return Err::None;
}

// Checks the number syntax and drops the underscores between digits.
static std::optional<std::string> clean_float(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '_') {
      bool digit_before = i > 0 && digit_value(text[i - 1]) < 16;
      bool digit_after = i + 1 < text.size() && digit_value(text[i + 1]) < 16;
      if (!digit_before || !digit_after) return std::nullopt;
      continue;
    }
    out += text[i];
  }
  return out;
}

template <typename T>
static bool parse_float_t(std::string_view text, T& out) {
  auto cleaned = clean_float(text);
  if (!cleaned || cleaned->empty()) return false;
  std::string_view s = *cleaned;
  bool negative = false;
  // The sign is handled here because std::from_chars takes no leading plus. It does take a minus,
  // so a second sign is refused below; otherwise "--1" would read as 1.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  auto format = std::chars_format::general;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    format = std::chars_format::hex;
    s.remove_prefix(2);
  }
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, format);
  // from_chars stops at the first character it cannot use; leftover text such as the "px" of
  // "10px" makes the whole value bad.
  if (end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too large a number rounds to infinity, too small to zero.
    value = (s.find_first_of("eEpP") != std::string_view::npos && s.find("-", 1) != std::string_view::npos)
                ? T(0)
                : std::numeric_limits<T>::infinity();
  } else if (ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool parse_float(std::string_view text, float& out) { return parse_float_t(text, out); }
bool parse_float(std::string_view text, double& out) { return parse_float_t(text, out); }

template <typename T>
static std::string format_float_t(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string format_float(double value) { return format_float_t(value); }
std::string format_float(float value) { return format_float_t(value); }

namespace {

enum class Esc { ok, unfinished, illegal, surrogate };

// Reads one escape starting at the backslash at `i`; on success `i` is past it.
// `raw_byte` tells a "\x" escape, which quoted literals keep as one byte.
Esc read_escape(std::string_view t, size_t& i, uint32_t& value, bool& raw_byte) {
  raw_byte = false;
  if (i + 1 >= t.size()) return Esc::unfinished;
  char c = t[i + 1];
  switch (c) {
    case 'n': value = '\n'; i += 2; return Esc::ok;
    case 'r': value = '\r'; i += 2; return Esc::ok;
    case 't': value = '\t'; i += 2; return Esc::ok;
    case '\\': case '\'': case '"': value = uint8_t(c); i += 2; return Esc::ok;
    case 'x': {
      if (i + 2 >= t.size()) return Esc::unfinished;
      if (i + 4 > t.size()) {
        for (size_t k = i + 2; k < t.size(); k++)
          if (digit_value(t[k]) >= 16) return Esc::illegal;
        return Esc::unfinished;
      }
      int hi = digit_value(t[i + 2]), lo = digit_value(t[i + 3]);
      if (hi >= 16 || lo >= 16) return Esc::illegal;
      value = uint32_t(hi * 16 + lo);
      raw_byte = true;
      i += 4;
      return Esc::ok;
    }
    case 'u': {
      size_t k = i + 2;
      if (k >= t.size()) return Esc::unfinished;
      if (t[k] != '{') return Esc::illegal;
      k++;
      uint32_t cp = 0;
      size_t digits = 0;
      for (; k < t.size() && t[k] != '}'; k++) {
        int d = digit_value(t[k]);
        if (d >= 16) return Esc::illegal;
        cp = cp * 16 + d;
        // Checked after each digit, which also keeps cp from overflowing on a long run of digits.
        if (cp > 0x10FFFF) return Esc::illegal;
        digits++;
      }
      if (k >= t.size()) return Esc::unfinished;
      if (digits == 0) return Esc::illegal;
      value = cp;
      i = k + 1;
      // The index is already past the escape here, unlike with the other failures.
      // CommaSplitter::next depends on that: it lets a surrogate pass and goes on from the new
      // index.
      if (cp >= 0xD800 && cp <= 0xDFFF) return Esc::surrogate;
      return Esc::ok;
    }
    default:
      return Esc::illegal;
  }
}

}  // namespace

// Each call gives the piece up to the next unquoted comma and moves index_ behind it. "a," gives
// only "a", because index_ then equals the size, while ",a" gives an empty piece first. On an
// error index_ stays put, so another call fails the same way.
Err CommaSplitter::next(std::optional<std::string_view>& piece) {
  piece.reset();
  if (index_ >= text_.size()) return Err::None;
  size_t start = index_;
  bool quoted = false;
  size_t i = index_;
  while (i < text_.size()) {
    char c = text_[i];
    // Escapes count outside quotes too, and skipping them whole keeps an escaped quote from
    // toggling quoted.
    if (c == '\\') {
      uint32_t v;
      bool raw;
      Esc e = read_escape(text_, i, v, raw);
      if (e == Esc::unfinished) return Err::UnfinishedEscape;
      if (e == Esc::illegal) return Err::IllegalEscape;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      piece = text_.substr(start, i - start);
      index_ = i + 1;
      return Err::None;
    }
    i++;
  }
  if (quoted) return Err::UnclosedQuote;
  piece = text_.substr(start);
  index_ = text_.size();
  return Err::None;
}

bool decode_utf8(std::string_view text, size_t& i, uint32_t& cp) {
  // The full qualification picks the platform function; the bare name would find this one, which
  // hides it.
  const auto decoded = ::halvane::decode_utf8(text, i);
  if (decoded) cp = *decoded;
  return decoded.has_value();
}

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  uint32_t cp;
  while (i < text.size())
    if (!decode_utf8(text, i, cp)) return false;
  return true;
}

std::optional<std::string> unquote(std::string_view piece) {
  if (piece.size() < 2 || piece.front() != '"' || piece.back() != '"') return std::string(piece);
  std::string out;
  size_t i = 1;
  while (i < piece.size()) {
    char c = piece[i];
    // The first unescaped quote ends the literal and anything behind it is dropped.
    if (c == '"') return out;
    if (c == '\n') return std::nullopt;
    if (c == '\\') {
      uint32_t v;
      bool raw;
      if (read_escape(piece, i, v, raw) != Esc::ok) return std::nullopt;
      if (raw) {
        out += char(v);
      } else {
        append_utf8(out, v);
      }
      continue;
    }
    out += c;
    i++;
  }
  return std::nullopt;  // the closing quote was escaped
}

Err parse_string(std::string_view input, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < input.size()) {
    if (input[i] != '\\') {
      out += input[i++];
      continue;
    }
    uint32_t v;
    bool raw;
    Esc e = read_escape(input, i, v, raw);
    if (e == Esc::surrogate) return Err::Utf8CannotEncodeSurrogateHalf;
    if (e != Esc::ok) return Err::InvalidString;
    append_utf8(out, v);
  }
  return Err::None;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t b = uint8_t(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      // Bytes from 0x80 up go to the last branch unchanged, so UTF-8 text stays as it is. Byte 1B
      // is written as "\x1b", which unquote turns back into one byte.
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace halvane::config
