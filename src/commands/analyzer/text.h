#pragma once
// Small text helpers of the analyser's line readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace kavel::analyzer {

// Removes every leading and trailing `c`.
inline std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

inline bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// A decimal port number: ASCII digits with an optional leading "+", at most 65535.
inline std::optional<uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// The text with everything from "#" to the end of each line dropped: the
// comments of TOML, Python and requirements files.
std::string without_hash_comments(std::string_view text);

}  // namespace kavel::analyzer
