/*
 * Copies stretches of plain text in one go and breaks them only at a byte that needs an escape.
 * Bytes from 0x80 up pass unchanged, so UTF-8 is not checked here.
 */
#include "common/json_escape.h"

namespace kavel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // The rest after the last escape, or the whole text if there was none.
  out.append(text.data() + run, text.size() - run);
}

}  // namespace kavel
