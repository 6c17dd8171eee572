// Fixed one-line text forms of parsed values, for log lines and recorded events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vt/parser.h"

namespace halvane::vt {

// Where the forms write. append returns false when the sink cannot take the
// text; the form then stops at once.
class TextSink {
 public:
  virtual bool append(std::string_view text) = 0;

 protected:
  ~TextSink() = default;
};

class StringSink final : public TextSink {
 public:
  bool append(std::string_view text) override {
    text_.append(text);
    return true;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A stack buffer for log lines: keeps what fits and fails past it.
template <size_t N>
class FixedSink final : public TextSink {
 public:
  bool append(std::string_view text) override {
    const size_t room = N - 1 - length_;
    const size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(buffer_ + length_, text.data(), n);  // an empty view may have no data
    length_ += n;
    buffer_[length_] = '\0';
    return n == text.size();
  }
  const char* c_str() const { return buffer_; }
  std::string_view view() const { return {buffer_, length_}; }

 private:
  char buffer_[N] = {};
  size_t length_ = 0;
};

bool format_codepoint(TextSink& sink, uint32_t codepoint);
bool format_esc(TextSink& sink, const EscRecord& esc);
bool format_csi(TextSink& sink, const CsiRecord& csi);
bool format_dcs(TextSink& sink, const DcsRecord& dcs);
bool format_action(TextSink& sink, const ParserAction& action);
bool format_tab_clear(TextSink& sink, uint8_t mode);

// "{ 1, 2 }" for byte values or parameters.
bool format_number_list(TextSink& sink, std::span<const uint8_t> values);
bool format_number_list(TextSink& sink, std::span<const uint16_t> values);

// Encodes a codepoint as UTF-8 into out (4 bytes room); returns the length.
size_t encode_utf8(uint32_t codepoint, char* out);

}  // namespace halvane::vt
