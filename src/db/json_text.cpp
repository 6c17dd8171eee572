/*
 * Finds one member of a JSON object in a single pass over the raw text, decodes string escapes as
 * they are consumed, and appends quoted strings to an output. find_string_member runs a Scanner,
 * whose cursor moves only forward; the views in its result point into the caller's text, which
 * must outlive them. The view's iterator and the block buffer share decode_escape, which checks
 * nothing and relies on skip_string having accepted the string first.
 */
#include "db/json_text.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace kavel {

namespace {

// Minus one marks a non-digit, since zero is a digit's value; 'b' gives 1 + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `p` (which has at least four bytes), or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    // Each digit moves the earlier ones up four bits: 20ac gives 2, 32, 522 and then 8364, which
    // is 0x20AC.
    value = value * 16 + digit;
  }
  return value;
}

// Reads JSON text once, checking it as the JSON reader would, without
// building any value.
class Scanner {
 public:
  Scanner(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {}

  // The result starts out invalid, so an early return reports bad text; another status is set only
  // once the text has been read to its end. value_text may already be filled in an invalid result,
  // so the status has to be looked at first.
  MemberLookup find(std::string_view key) {
    MemberLookup result;
    skip_blanks();
    if (at_end()) return result;
    if (peek() != '{') {
      if (!skip_value(0)) return result;
      skip_blanks();
      if (!at_end()) return result;
      result.status = MemberLookup::Status::not_object;
      return result;
    }
    ++pos_;
    bool found = false;
    skip_blanks();
    // The empty object is handled apart because the loop demands a key on each round, which is
    // also how a comma before the closing brace gets refused.
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        skip_blanks();
        const size_t key_start = pos_;
        if (!skip_string()) return result;
        const bool wanted = decode(text_.substr(key_start + 1, pos_ - key_start - 2)) == key;
        skip_blanks();
        if (at_end() || peek() != ':') return result;
        ++pos_;
        skip_blanks();
        const size_t value_start = pos_;
        if (!skip_value(1)) return result;
        if (wanted) {
          found = true;
          // A later duplicate replaces the type as well: a string followed by a number under the
          // same key ends as not_string.
          result.value_text = text_.substr(value_start, pos_ - value_start);
        }
        skip_blanks();
        if (at_end()) return result;
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        if (peek() != '}') return result;
        ++pos_;
        break;
      }
    }
    skip_blanks();
    if (!at_end()) return result;
    // A found value has at least one byte, because skip_value accepted it, so front() can tell a
    // string from the rest.
    if (!found) {
      result.status = MemberLookup::Status::missing;
    } else if (result.value_text.front() == '"') {
      result.status = MemberLookup::Status::found;
      result.value = JsonStringView(result.value_text.substr(1, result.value_text.size() - 2));
    } else {
      result.status = MemberLookup::Status::not_string;
    }
    return result;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check; callers test at_end() first.
  char peek() const { return text_[pos_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // A string at pos_, with its escapes, surrogate pairs and UTF-8 checked.
  bool skip_string() {
    if (at_end() || peek() != '"') return false;
    const size_t start = ++pos_;
    for (;;) {
      // The plain run up to the next quote, backslash or control character.
      while (!at_end()) {
        // Taken as unsigned so that UTF-8 bytes from 0x80 up are not mistaken for control
        // characters where char is signed.
        const auto c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (at_end()) return false;
      const char c = peek();
      if (c == '"') break;
      if (c != '\\') return false;  // a raw control character
      if (pos_ + 1 >= text_.size()) return false;
      const char e = text_[pos_ + 1];
      if (e == 'u') {
        // The whole escape is six bytes long, and hex4 reads its four digits without a length
        // check.
        if (pos_ + 6 > text_.size()) return false;
        const int code = hex4(text_.data() + pos_ + 2);
        if (code < 0) return false;
        pos_ += 6;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 6 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
          const int low = hex4(text_.data() + pos_ + 2);
          // The -1 that hex4 gives for bad digits is also below 0xDC00, so one test covers both
          // cases.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          pos_ += 6;
        }
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                 e == 't') {
        pos_ += 2;
      } else {
        return false;
      }
    }
    // Checking the escaped form is enough: escapes are plain ASCII and cannot complete a broken
    // UTF-8 sequence.
    if (!is_valid_utf8(text_.substr(start, pos_ - start))) return false;
    ++pos_;
    return true;
  }

  // Any value at pos_. Containers are only delimited here (strings skipped
  // whole, nesting counted); their exact grammar is left to the JSON reader,
  // which only ever sees these small values.
  bool skip_value(size_t depth) {
    if (at_end()) return false;
    const size_t start = pos_;
    const char c = peek();
    if (c == '"') return skip_string();
    if (c == '{' || c == '[') {
      size_t nesting = 0;
      while (!at_end()) {
        const char d = peek();
        if (d == '"') {
          if (!skip_string()) return false;
          // skip_string has already passed the closing quote; falling through would drop the byte
          // after it.
          continue;
        }
        if (d == '{' || d == '[') {
          // depth counts the containers around this value, nesting those opened within it. A
          // member [[[]]] under a limit of 3 fails at its third bracket, as 1 + 3 > 3.
          if (depth + ++nesting > max_depth_) return false;
        } else if (d == '}' || d == ']') {
          // Bracket kinds are not compared, so [} counts as closed here and is refused by accept
          // below.
          if (--nesting == 0) {
            ++pos_;
            break;
          }
        }
        ++pos_;
      }
      if (nesting != 0) return false;
    } else {
      while (!at_end()) {
        const char d = peek();
        if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
        ++pos_;
      }
    }
    // The reader takes a NUL byte for the end of the text; JSON has none.
    const std::string_view value = text_.substr(start, pos_ - start);
    return value.find('\0') == std::string_view::npos && nlohmann::json::accept(value);
  }

  static std::string decode(std::string_view escaped) { return JsonStringView(escaped).decoded(); }

  std::string_view text_;
  size_t max_depth_;
  size_t pos_ = 0;
};

}  // namespace

namespace {

// Decodes the escape at `at` (a backslash) into `unit`; returns its length
// and sets `next` to the text after it.
unsigned char decode_escape(const char* at, char* unit, const char** next) {
  // The escape must be complete and checked already, and unit needs room for four bytes.
  const char e = at[1];
  *next = at + 2;
  char plain = e;
  switch (e) {
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      uint32_t code = static_cast<uint32_t>(hex4(at + 2));
      *next = at + 6;
      if (code >= 0xD800 && code <= 0xDBFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(hex4(at + 8)) - 0xDC00);
        *next = at + 12;
      }
      return static_cast<unsigned char>(encode_utf8(code, unit));
    }
    default: break;  // '"', '\\' and '/' stand for themselves
  }
  unit[0] = plain;
  return 1;
}

}  // namespace

void JsonStringView::iterator::load() {
  index_ = 0;
  if (at_ >= end_) {
    length_ = 0;
    next_ = at_;
    return;
  }
  if (*at_ != '\\') {
    unit_[0] = *at_;
    length_ = 1;
    next_ = at_ + 1;
    return;
  }
  // at_ stays on the backslash while index_ steps through the decoded bytes, which is why equality
  // compares both.
  length_ = decode_escape(at_, unit_, &next_);
}

JsonStringBuffer::JsonStringBuffer(const JsonStringView& view)
    : at_(view.escaped().data()), end_(view.escaped().data() + view.escaped().size()) {
  // An empty get area makes the first read call underflow.
  setg(block_, block_, block_);
}

JsonStringBuffer::int_type JsonStringBuffer::underflow() {
  const std::string_view block = next_block();
  setg(block_, block_, block_ + block.size());
  // next_block is empty only at the end, since each pass of its loop yields a byte or more;
  // to_int_type keeps a 0xFF byte distinct from eof.
  return block.empty() ? traits_type::eof() : traits_type::to_int_type(block_[0]);
}

std::string_view JsonStringBuffer::next_block() {
  // Each call overwrites block_, so the view returned before it is no longer usable.
  char* out = block_;
  char* const out_end = block_ + sizeof block_;
  // Plain runs are copied whole; an escape is decoded when all it stands for fits.
  while (at_ < end_ && out_end - out >= 4) {
    if (*at_ == '\\') {
      // decode_escape works on its own copy of at_, so writing the new position early does not
      // disturb its later reads.
      out += decode_escape(at_, out, &at_);
      continue;
    }
    const size_t room = std::min<size_t>(static_cast<size_t>(out_end - out), static_cast<size_t>(end_ - at_));
    const void* escape = std::memchr(at_, '\\', room);
    const size_t run = escape ? static_cast<size_t>(static_cast<const char*>(escape) - at_) : room;
    std::memcpy(out, at_, run);
    out += run;
    at_ += run;
  }
  return std::string_view(block_, static_cast<size_t>(out - block_));
}

void append_json_string(std::string& out, std::string_view text, InvalidUtf8 invalid) {
  if (!is_valid_utf8(text)) {
    // The writer adds the quotes itself, and when it throws, out has not been touched.
    out += nlohmann::json(std::string(text))
               .dump(-1, ' ', false,
                     invalid == InvalidUtf8::replace ? nlohmann::json::error_handler_t::replace
                                                     : nlohmann::json::error_handler_t::strict);
    return;
  }
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

MemberLookup find_string_member(std::string_view text, std::string_view key, size_t max_depth) {
  return Scanner(text, max_depth).find(key);
}

}  // namespace kavel
