#pragma once
// Trimming white space in the Unicode sense (not just ASCII blanks).

#include <string_view>

namespace kavel {

// `text` without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);
// `text` without leading Unicode White_Space characters.
std::string_view trim_start_white_space(std::string_view text);

}  // namespace kavel
