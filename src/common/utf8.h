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

}  // namespace kavel
