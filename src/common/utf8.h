#pragma once
// UTF-8 checks and lossy decoding for bytes that come from outside
// (program output, file contents, file names).

#include <string>
#include <string_view>

namespace kavel {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, the way a
// lossy decoder does it (maximal subparts, one replacement each).
std::string utf8_lossy(std::string_view bytes);

// Writes the UTF-8 form of a Unicode scalar value into `out` (room for 4
// bytes); returns its length.
size_t encode_utf8(char32_t code, char* out);
// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code);

}  // namespace kavel
