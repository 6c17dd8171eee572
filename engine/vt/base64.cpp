// Standard-alphabet Base64 decoding for graphics payloads.
#include <cstddef>
#include <cstdint>

#include "vt/utf8.h"

namespace {

// 0-63 for alphabet characters, 64 for '=', 255 for anything else.
constexpr auto kValues = [] {
  struct Table {
    uint8_t v[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.v[i] = 255;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t.v[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  t.v[static_cast<uint8_t>('=')] = 64;
  return t;
}();

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

extern "C" size_t halvane_simd_base64_max_length(const uint8_t* input, size_t n) {
  // Padding and white space only make the result shorter.
  (void)input;
  return (n / 4) * 3 + ((n % 4) * 3 + 3) / 4;
}

extern "C" ptrdiff_t halvane_simd_base64_decode(const uint8_t* input, size_t n, uint8_t* out) {
  uint32_t bits = 0;
  int pending = 0;     // characters in the current group of four
  int padding = 0;     // '=' seen; only more '=' or white space may follow
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = input[i];
    if (is_space(c)) continue;
    const uint8_t v = kValues.v[c];
    if (v == 255) return -1;
    if (v == 64) {
      // '=' only in the third or fourth place of a group.
      if (pending + padding < 2) return -1;
      ++padding;
      if (pending + padding > 4) return -1;
      continue;
    }
    if (padding) return -1;
    bits = (bits << 6) | v;
    if (++pending == 4) {
      out[written++] = static_cast<uint8_t>(bits >> 16);
      out[written++] = static_cast<uint8_t>(bits >> 8);
      out[written++] = static_cast<uint8_t>(bits);
      bits = 0;
      pending = 0;
    }
  }
  if (padding && pending + padding != 4) return -1;
  if (pending == 1) return -1;
  if (pending == 2) {
    out[written++] = static_cast<uint8_t>(bits >> 4);
  } else if (pending == 3) {
    out[written++] = static_cast<uint8_t>(bits >> 10);
    out[written++] = static_cast<uint8_t>(bits >> 2);
  }
  return static_cast<ptrdiff_t>(written);
}
