// Standard-alphabet Base64 decoding: the character-by-character state
// machine that the vector decoder falls back to, and its whole-text form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvane::vt {

// 0-63 for alphabet characters, 64 for '=', 255 for anything else.
extern const std::array<uint8_t, 256> kBase64Values;

struct Base64State {
  uint32_t bits = 0;
  int pending = 0;  // characters in the current group of four
  int padding = 0;  // '=' seen; only more '=' or white space may follow
  size_t written = 0;
};

inline bool base64_is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One character; false when the text is invalid.
inline bool base64_step(Base64State& s, uint8_t c, uint8_t* out) {
  if (base64_is_space(c)) return true;
  const uint8_t v = kBase64Values[c];
  if (v == 255) return false;
  if (v == 64) {
    // '=' only in the third or fourth place of a group.
    if (s.pending + s.padding < 2) return false;
    ++s.padding;
    return s.pending + s.padding <= 4;
  }
  if (s.padding) return false;
  s.bits = (s.bits << 6) | v;
  if (++s.pending == 4) {
    out[s.written++] = static_cast<uint8_t>(s.bits >> 16);
    out[s.written++] = static_cast<uint8_t>(s.bits >> 8);
    out[s.written++] = static_cast<uint8_t>(s.bits);
    s.bits = 0;
    s.pending = 0;
  }
  return true;
}

// The end of the text: the bytes written in all, or -1.
ptrdiff_t base64_finish(Base64State& s, uint8_t* out);

// The portable reference of halvane_simd_base64_decode.
ptrdiff_t base64_decode_scalar(const uint8_t* input, size_t n, uint8_t* out);

}  // namespace halvane::vt
