// Building one shell command string from separate arguments.
#pragma once

#include <string>
#include <string_view>

namespace halvane::os {

// The argument as one POSIX shell word: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
std::string shell_quote(std::string_view arg);

class ShellCommandBuilder {
 public:
  // Adds one blank (unless the string is empty) and the argument as one
  // shell word; an empty argument adds nothing.
  void append_arg(std::string_view arg);
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

}  // namespace halvane::os
