// The rules that turn a collected OSC payload into a command, one per
// command number. Private to the OSC parser and its tests.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string_view>

#include "vt/osc.h"

namespace halvane::vt::osc::rules {

// The bytes after the first ';', in the parser's buffer. Rules cut texts out
// of it in place, overwriting separators with zero bytes.
class Payload {
 public:
  Payload(Parser& parser, Terminator terminator)
      : terminator(terminator), parser_(parser), length_(parser.length_) {}

  size_t size() const { return length_; }
  char* data() { return parser_.data_; }
  std::string_view text() const { return {parser_.data_, length_}; }
  // From `from` to the end; past the end, the empty text there (which the
  // appended zero terminates).
  std::string_view text(size_t from) const {
    return from < length_ ? text().substr(from) : std::string_view(parser_.data_ + length_, 0);
  }
  // Appends one zero byte after the payload, so texts reaching its end are
  // zero-terminated; false when the buffer has no room for it.
  bool terminate() { return parser_.push(0); }
  std::pmr::memory_resource* alloc() const { return parser_.alloc_; }
  const char* state_name() const { return Parser::state_name(parser_.state_); }

  const Terminator terminator;

 private:
  Parser& parser_;
  size_t length_;
};

// Each fills `out` and returns true, or rejects the payload with false.
bool window_title(Payload& p, Command& out);
bool window_icon(Payload& p, Command& out);
bool report_pwd(Payload& p, Command& out);
bool mouse_shape(Payload& p, Command& out);
bool clipboard(Payload& p, Command& out);
bool hyperlink(Payload& p, Command& out);
bool semantic_prompt(Payload& p, Command& out);
bool rxvt_extension(Payload& p, Command& out);
bool iterm2(Payload& p, Command& out);

bool osc9(Payload& p, Command& out);
bool kitty_text_sizing(Payload& p, Command& out);
bool kitty_clipboard(Payload& p, Command& out);
bool context_signal(Payload& p, Command& out);

// `number` is the command's number (4, 5, 10-19, 104, 105, 110-119).
// Whether a text is UTF-8; `escape_safe` also refuses C0, DEL and C1.
bool valid_utf8(std::string_view text, bool escape_safe);

bool color_operation(Payload& p, int number, Command& out);
bool kitty_color(Payload& p, Command& out);

}  // namespace halvane::vt::osc::rules
