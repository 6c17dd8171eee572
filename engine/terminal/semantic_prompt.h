#pragma once
// An OSC 133 shell-integration mark as the terminal applies it. The parser's
// command maps onto this one.

#include <cstdint>
#include <string_view>

namespace halvane::terminal::osc {

struct SemanticPrompt {
  enum class Kind : uint8_t {
    fresh_line = 0,
    fresh_line_new_prompt = 1,
    new_command = 2,
    prompt_start = 3,
    end_prompt_start_input = 4,
    end_prompt_start_input_terminate_eol = 5,
    end_input_start_output = 6,
    end_command = 7,
  };
  Kind kind = Kind::fresh_line;
  std::string_view options_unvalidated;  // the bytes after the first ';'
};

}  // namespace halvane::terminal::osc
