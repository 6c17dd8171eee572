#pragma once
// Trimming and line splitting shared by the readers of files and program
// output. Two kinds of white space on purpose: ASCII blanks for formats that
// only know those (Compose files, .env lines, READMEs as the analyser reads
// them), Unicode White_Space for names and texts people type.

#include <string_view>
#include <vector>

namespace kavel {

// Blank, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `text` without leading and trailing ASCII white space.
std::string_view trim_ascii_space(std::string_view text);

// The White_Space property of Unicode.
bool is_unicode_space(char32_t c);

// `text` without leading / trailing / leading and trailing Unicode White_Space
// characters. Bytes that are not UTF-8 do not stop the scan from going wrong:
// each stray byte is read as the code point of its value.
std::string_view trim_start_unicode_space(std::string_view text);
std::string_view trim_end_unicode_space(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);

// Lines split at each line feed, one carriage return before it dropped; a
// final line feed does not start another line, and "" has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kavel
