// UTF-8 decoding: the incremental DFA decoder of the stream and the block
// decoder of ground-state text up to the next ESC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvane::vt {

inline constexpr uint32_t kReplacement = 0xFFFD;
inline constexpr uint8_t kUtf8Accept = 0;
inline constexpr uint8_t kUtf8Reject = 12;

extern const uint8_t kUtf8Class[256];
extern const uint8_t kUtf8Transition[108];

// State between bytes: 0 nothing pending, other multiples of 12 inside a sequence.
struct Utf8Decoder {
  uint8_t state = kUtf8Accept;
  uint32_t codepoint = 0;
};

// Length (1-4) of the longest beginning of `p` that could start a valid
// sequence; 0 for n == 0.
size_t maximal_subpart(const uint8_t* p, size_t n);

// Decodes one codepoint (or one U+FFFD for a maximal invalid subpart, also for
// a sequence cut by the end of the input) from p[0..n), n > 0; returns the bytes used.
inline size_t decode_one(const uint8_t* p, size_t n, uint32_t* out) {
  uint8_t state = kUtf8Accept;
  uint32_t cp = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = kUtf8Class[p[i]];
    cp = state == kUtf8Accept ? (0xFFu >> c) & p[i] : (cp << 6) | (p[i] & 0x3Fu);
    state = kUtf8Transition[state + c];
    if (state == kUtf8Accept) {
      *out = cp;
      return i + 1;
    }
    if (state == kUtf8Reject) {
      *out = kReplacement;
      return i == 0 ? 1 : i;
    }
  }
  *out = kReplacement;
  return n;
}

// How much of p[0..n), which holds no ESC, the block decoder takes: all of it
// but an incomplete, so far valid sequence at the very end.
size_t utf8_prefix_without_tail(const uint8_t* p, size_t n);

// The portable reference of the block decoder (same contract as
// halvane_simd_decode_utf8_until_control_seq).
size_t decode_utf8_until_esc_scalar(const uint8_t* p, size_t n, uint32_t* out, size_t* count);

}  // namespace halvane::vt

extern "C" {
// UTF-8 to codepoints up to the first ESC; returns the bytes consumed and
// writes the codepoint count. `out` holds at least `n` codepoints.
size_t halvane_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t n, uint32_t* out, size_t* count);
// Upper bound of the decoded size of a Base64 text.
size_t halvane_simd_base64_max_length(const uint8_t* input, size_t n);
// Standard-alphabet Base64 into `out`; the bytes written, or -1 for invalid input.
ptrdiff_t halvane_simd_base64_decode(const uint8_t* input, size_t n, uint8_t* out);
// The vector targets this CPU supports, as Highway target bits.
int64_t halvane_hwy_detect_targets(void);
}
