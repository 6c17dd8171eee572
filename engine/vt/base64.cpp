// Standard-alphabet Base64 decoding for graphics payloads: the scalar form.
#include "vt/base64.h"

#include "vt/utf8.h"

namespace halvane::vt {

constinit const std::array<uint8_t, 256> kBase64Values = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = 255;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  t[static_cast<uint8_t>('=')] = 64;
  return t;
}();

ptrdiff_t base64_finish(Base64State& s, uint8_t* out) {
  // Padding may be left out, but if present it must complete the group: "QQ" and "QQ==" pass,
  // "QQ=" fails.
  if (s.padding && s.pending + s.padding != 4) return -1;
  // One character holds only six bits, too few for a byte.
  if (s.pending == 1) return -1;
  if (s.pending == 2) {
    // Two characters give 12 bits, of which the low four are dropped: "QQ" is 1040, and 1040 >> 4
    // is 65.
    out[s.written++] = static_cast<uint8_t>(s.bits >> 4);
  } else if (s.pending == 3) {
    out[s.written++] = static_cast<uint8_t>(s.bits >> 10);
    out[s.written++] = static_cast<uint8_t>(s.bits >> 2);
  }
  return static_cast<ptrdiff_t>(s.written);
}

ptrdiff_t base64_decode_scalar(const uint8_t* input, size_t n, uint8_t* out) {
  Base64State s;
  for (size_t i = 0; i < n; ++i)
    if (!base64_step(s, input[i], out)) return -1;
  return base64_finish(s, out);
}

}  // namespace halvane::vt

extern "C" size_t halvane_simd_base64_max_length(const uint8_t* input, size_t n) {
  // Padding and white space only make the result shorter.
  (void)input;
  // Rounds a partial group up: six characters give 3 + 2 = 5, enough for the four bytes they can
  // hold.
  return (n / 4) * 3 + ((n % 4) * 3 + 3) / 4;
}
