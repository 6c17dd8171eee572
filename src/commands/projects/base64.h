#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

std::string base64_encode(std::string_view bytes);
// The encoding of `bytes` appended to `out`.
void base64_append(std::string& out, std::string_view bytes);

// Strict decoding: canonical padding required, no stray bits in the last
// symbol. Throws Base64Error with a description such as
// "Invalid symbol 45, offset 3.", "Invalid last symbol 66, offset 2.",
// "Invalid input length: 5" or "Invalid padding".
std::string base64_decode(std::string_view text);

struct Base64Error : std::exception {
  explicit Base64Error(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

}  // namespace kavel
