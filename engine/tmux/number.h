// Numbers as tmux writes them: unsigned decimal of 64 bits, digits only.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace halvane::vt::tmux {

// False for an empty text, anything but digits, or a value too long for 64 bits.
inline bool parse_decimal(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace halvane::vt::tmux
