#pragma once
// One random token per window. A request names its window by its token;
// the tokens exist only in memory and are never logged.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavel::framework {

// The two windows of the application, in creation order.
inline constexpr std::array<std::string_view, 2> kWindowLabels = {"main", "launcher"};

// 256 random bits from getrandom(2), as 64 lower-case hex digits.
std::string random_token();

class WindowTokens {
 public:
  // Draws a fresh token for every window.
  WindowTokens();
  // The token of "main" or "launcher".
  const std::string& token_of(std::string_view window) const;
  // The window whose token this is; compares in constant time.
  std::optional<std::string> window_of(std::string_view token) const;

 private:
  std::array<std::string, kWindowLabels.size()> tokens_;
};

}  // namespace kavel::framework
