#pragma once
// The byte search of the sliding window, a vector of text at a time.

#include <cstddef>
#include <string_view>

namespace halvane::terminal::search {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// The first position of `needle` in `hay`, comparing ASCII letters without
// case and every other byte exactly; kNotFound when there is none. The
// needle's letters are lower case already.
size_t find_folded(std::string_view hay, std::string_view needle);

}  // namespace halvane::terminal::search
