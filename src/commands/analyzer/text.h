#pragma once
// Small text helpers of the analyser's line readers.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavel::analyzer {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

inline std::string_view trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(kWhiteSpace);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kWhiteSpace) - start + 1);
}

// Removes every leading and trailing `c`.
inline std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

inline bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Lines split at each line feed, a carriage return before it dropped.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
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

}  // namespace kavel::analyzer
