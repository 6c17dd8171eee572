/*
 * Draws one secret per window at construction and maps between labels and tokens by position:
 * entry i of tokens_ belongs to entry i of kWindowLabels.
 */
#include "framework/tokens.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "common/app_error.h"

namespace kavel::framework {

std::string random_token() {
  unsigned char bytes[32];
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until all 32 are there.
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io(errno);
    }
    filled += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    // The high half goes first: the byte 0x3f becomes "3f".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xf]);
  }
  return token;
}

WindowTokens::WindowTokens() {
  for (auto& token : tokens_) token = random_token();
}

const std::string& WindowTokens::token_of(std::string_view window) const {
  for (size_t i = 0; i < kWindowLabels.size(); ++i)
    if (kWindowLabels[i] == window) return tokens_[i];
  throw std::invalid_argument("unknown window label");
}

namespace {
// Equal length and equal bytes, without an early exit on the first difference.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered with OR, so the time taken does not tell where the first one is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

std::optional<std::string> WindowTokens::window_of(std::string_view token) const {
  std::optional<std::string> found;
  // The loop goes on after a match for the same reason.
  for (size_t i = 0; i < kWindowLabels.size(); ++i)
    if (same_secret(token, tokens_[i])) found = std::string(kWindowLabels[i]);
  return found;
}

}  // namespace kavel::framework
