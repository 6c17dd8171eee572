#pragma once
// A strict JSON reader that drives a SAX handler with the interface of
// nlohmann's reader, and takes the plain bytes of a string in runs rather
// than one at a time: a backup document is mostly long Base64 strings, and
// nlohmann's reader copies every byte of them twice, one call at a time.
//
// It accepts exactly the texts that nlohmann's reader accepts and calls the
// handler the same way, but only says that a text is not JSON: a caller that
// needs the description reads the text again with nlohmann's reader.

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace kavel {

// Where the text comes from: block after block; an empty block is the end.
class JsonBlocks {
 public:
  virtual ~JsonBlocks() = default;
  virtual std::string_view next_block() = 0;
};

// A text that is at hand whole.
class JsonWholeText : public JsonBlocks {
 public:
  explicit JsonWholeText(std::string_view text) : text_(text) {}
  std::string_view next_block() override { return std::exchange(text_, std::string_view()); }

 private:
  std::string_view text_;
};

enum class JsonSaxOutcome {
  read,      // one JSON value, given to the handler whole
  not_json,  // the text is not JSON (the handler saw its start)
  stopped,   // a handler call answered false
};

template <class Sax>
class JsonSaxReader {
 public:
  JsonSaxReader(JsonBlocks& blocks, Sax& sax) : blocks_(blocks), sax_(sax) {}

  JsonSaxOutcome read() {
    // A byte order mark may stand first, as nlohmann's reader allows.
    if (peek() == 0xEF) {
      for (const int expected : {0xEF, 0xBB, 0xBF}) {
        if (peek() != expected) return JsonSaxOutcome::not_json;
        ++at_;
      }
    }
    std::vector<char> open;  // '{' or '[' of the containers around the next value
    for (;;) {
      // A value.
      skip_blanks();
      const int c = peek();
      if (c == '{' || c == '[') {
        ++at_;
        const bool object = c == '{';
        if (!(object ? sax_.start_object(static_cast<std::size_t>(-1))
                     : sax_.start_array(static_cast<std::size_t>(-1))))
          return JsonSaxOutcome::stopped;
        skip_blanks();
        if (peek() == (object ? '}' : ']')) {
          ++at_;
          if (!(object ? sax_.end_object() : sax_.end_array())) return JsonSaxOutcome::stopped;
        } else {
          open.push_back(static_cast<char>(c));
          if (object && !read_key()) return outcome_;
          continue;
        }
      } else if (!read_scalar(c)) {
        return outcome_;
      }
      // What follows a value: the end, a comma, or the end of its container.
      for (;;) {
        skip_blanks();
        const int next = peek();
        if (open.empty()) {
          // nlohmann's reader takes a zero byte for the end of the text.
          return next < 0 || next == 0 ? JsonSaxOutcome::read : JsonSaxOutcome::not_json;
        }
        const bool object = open.back() == '{';
        if (next == ',') {
          ++at_;
          if (object && !read_key()) return outcome_;
          break;
        }
        if (next != (object ? '}' : ']')) return JsonSaxOutcome::not_json;
        ++at_;
        open.pop_back();
        if (!(object ? sax_.end_object() : sax_.end_array())) return JsonSaxOutcome::stopped;
      }
    }
  }

 private:
  // The next byte (0 to 255), or -1 at the end of the text.
  int peek() {
    while (at_ == end_) {
      if (ended_) return -1;
      const std::string_view block = blocks_.next_block();
      if (block.empty()) {
        ended_ = true;
        return -1;
      }
      at_ = block.data();
      end_ = block.data() + block.size();
    }
    return static_cast<unsigned char>(*at_);
  }

  void skip_blanks() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++at_;
  }

  bool fail(JsonSaxOutcome outcome) {
    outcome_ = outcome;
    return false;
  }

  // A key and its colon.
  bool read_key() {
    skip_blanks();
    if (peek() != '"') return fail(JsonSaxOutcome::not_json);
    ++at_;
    if (!read_string_body()) return false;
    if (!sax_.key(text_)) return fail(JsonSaxOutcome::stopped);
    skip_blanks();
    if (peek() != ':') return fail(JsonSaxOutcome::not_json);
    ++at_;
    return true;
  }

  bool read_scalar(int c) {
    if (c == '"') {
      ++at_;
      if (!read_string_body()) return false;
      return sax_.string(text_) || fail(JsonSaxOutcome::stopped);
    }
    if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      for (const char expected : word) {
        if (peek() != static_cast<unsigned char>(expected)) return fail(JsonSaxOutcome::not_json);
        ++at_;
      }
      const bool taken = c == 'n' ? sax_.null() : sax_.boolean(c == 't');
      return taken || fail(JsonSaxOutcome::stopped);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    return fail(JsonSaxOutcome::not_json);
  }

  // The string after its opening quote, into text_.
  bool read_string_body() {
    text_.clear();
    bool ascii = true;
    for (;;) {
      if (peek() < 0) return fail(JsonSaxOutcome::not_json);
      const char* run = at_;
      while (at_ < end_) {
        const auto b = static_cast<unsigned char>(*at_);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ascii = ascii && b < 0x80;
        ++at_;
      }
      text_.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) continue;
      const auto b = static_cast<unsigned char>(*at_++);
      if (b == '"') break;
      if (b < 0x20) return fail(JsonSaxOutcome::not_json);
      if (!read_escape(ascii)) return false;
    }
    return ascii || is_valid_utf8(text_) || fail(JsonSaxOutcome::not_json);
  }

  int hex_digit() {
    const int c = peek();
    ++at_;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hexadecimal digits after "\u"; -1 when they are not.
  int32_t code_unit() {
    int32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (peek() < 0) return -1;
      const int digit = hex_digit();
      if (digit < 0) return -1;
      unit = unit << 4 | digit;
    }
    return unit;
  }

  bool read_escape(bool& ascii) {
    const int e = peek();
    if (e < 0) return fail(JsonSaxOutcome::not_json);
    ++at_;
    switch (e) {
      case '"': text_ += '"'; return true;
      case '\\': text_ += '\\'; return true;
      case '/': text_ += '/'; return true;
      case 'b': text_ += '\b'; return true;
      case 'f': text_ += '\f'; return true;
      case 'n': text_ += '\n'; return true;
      case 'r': text_ += '\r'; return true;
      case 't': text_ += '\t'; return true;
      case 'u': break;
      default: return fail(JsonSaxOutcome::not_json);
    }
    int32_t code = code_unit();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return fail(JsonSaxOutcome::not_json);
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate must be followed by the escape of a low one.
      for (const char expected : {'\\', 'u'}) {
        if (peek() != expected) return fail(JsonSaxOutcome::not_json);
        ++at_;
      }
      const int32_t low = code_unit();
      if (low < 0xDC00 || low > 0xDFFF) return fail(JsonSaxOutcome::not_json);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code >= 0x80) ascii = false;
    append_utf8(text_, static_cast<char32_t>(code));
    return true;
  }

  // Digits into text_; false when there is none.
  bool digits() {
    const std::size_t before = text_.size();
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
      text_ += static_cast<char>(c);
      ++at_;
    }
    return text_.size() > before;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, told apart as nlohmann's
  // reader does: an integer that fits 64 bits signed (negative) or unsigned,
  // otherwise a finite double.
  bool read_number() {
    text_.clear();
    if (peek() == '-') {
      text_ += '-';
      ++at_;
    }
    if (peek() == '0') {
      text_ += '0';
      ++at_;
    } else if (!digits()) {
      return fail(JsonSaxOutcome::not_json);
    }
    bool integer = true;
    if (peek() == '.') {
      text_ += '.';
      ++at_;
      if (!digits()) return fail(JsonSaxOutcome::not_json);
      integer = false;
    }
    if (peek() == 'e' || peek() == 'E') {
      text_ += static_cast<char>(peek());
      ++at_;
      if (peek() == '+' || peek() == '-') {
        text_ += static_cast<char>(peek());
        ++at_;
      }
      if (!digits()) return fail(JsonSaxOutcome::not_json);
      integer = false;
    }
    const char* first = text_.data();
    const char* last = first + text_.size();
    if (integer && text_.front() == '-') {
      int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc())
        return sax_.number_integer(value) || fail(JsonSaxOutcome::stopped);
    } else if (integer) {
      uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc())
        return sax_.number_unsigned(value) || fail(JsonSaxOutcome::stopped);
    }
    // As nlohmann's reader converts it (strtod, whatever the process's
    // locale), refusing a number too large for a double.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const double value = c_locale != nullptr ? ::strtod_l(first, nullptr, c_locale) : std::strtod(first, nullptr);
    if (!std::isfinite(value)) return fail(JsonSaxOutcome::not_json);
    return sax_.number_float(value, text_) || fail(JsonSaxOutcome::stopped);
  }

  JsonBlocks& blocks_;
  Sax& sax_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  std::string text_;
  JsonSaxOutcome outcome_ = JsonSaxOutcome::not_json;
};

template <class Sax>
JsonSaxOutcome read_json_sax(JsonBlocks& blocks, Sax& sax) {
  return JsonSaxReader<Sax>(blocks, sax).read();
}

}  // namespace kavel
