/*
 * Joins arguments into one command string, quoting each one so that a shell splits the string back
 * into the same words.
 */
#include "platform/shell.h"

namespace halvane::os {
namespace {

bool plain_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_': case '@': case '%': case '+': case '=': case ':': case ',': case '.': case '/': case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string shell_quote(std::string_view arg) {
  bool plain = !arg.empty();
  for (char c : arg) plain = plain && plain_char(c);
  if (plain) return std::string(arg);
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the quotes close, an escaped one
      // follows and they reopen: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

void ShellCommandBuilder::append_arg(std::string_view arg) {
  if (arg.empty()) return;
  if (!text_.empty()) text_ += ' ';
  text_ += shell_quote(arg);
}

}  // namespace halvane::os
