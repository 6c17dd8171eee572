/*
 * Decodes UTF-8 that may arrive cut at any byte. The prefix functions find how much of the input
 * can be decoded now and hold back a sequence that later bytes could still complete; the scalar
 * decoders then work within that limit and return the bytes consumed, with the codepoints written
 * in count. The caller must offer the unconsumed bytes again.
 */
#include "vt/utf8.h"

namespace halvane::vt {

// Höhrmann's DFA decoder, states as multiples of 12.
const uint8_t kUtf8Class[256] = {
#define R16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    R16(0), R16(0), R16(0), R16(0), R16(0), R16(0), R16(0), R16(0),  // 0x00-0x7F
    R16(1),                                                          // 0x80-0x8F
    R16(9),                                                          // 0x90-0x9F
    R16(7), R16(7),                                                  // 0xA0-0xBF
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,                  // 0xC0-0xCF
    R16(2),                                                          // 0xD0-0xDF
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3,                 // 0xE0-0xEF
    11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,                 // 0xF0-0xFF
#undef R16
};

// Indexed by state plus class; 0 accepts and 12 rejects. E2 82 AC has classes 3, 1, 7 and goes 0,
// 36, 24, 0.
const uint8_t kUtf8Transition[108] = {
    0,  12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72,  //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  //
    12, 0,  12, 12, 12, 12, 12, 0,  12, 0,  12, 12,  //
    12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,  //
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12,  //
    12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,  //
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,  //
    12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,  //
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  //
};

// Length of the longest start of a well-formed sequence, and at least 1 for input that is not
// empty: E2 82 41 gives 2.
size_t maximal_subpart(const uint8_t* p, size_t n) {
  if (n == 0) return 0;
  const uint8_t lead = p[0];
  if (lead < 0xC2 || lead > 0xF4) return 1;
  if (n == 1) return 1;
  uint8_t lo = 0x80, hi = 0xBF;
  // Narrower second-byte ranges shut out overlong forms, surrogates and values above U+10FFFF, so
  // ED A0 gives 1.
  if (lead == 0xE0) lo = 0xA0;
  else if (lead == 0xED) hi = 0x9F;
  else if (lead == 0xF0) lo = 0x90;
  else if (lead == 0xF4) hi = 0x8F;
  if (p[1] < lo || p[1] > hi) return 1;
  if (lead <= 0xDF || n == 2) return 2;
  if (p[2] < 0x80 || p[2] >= 0xC0) return 2;
  if (lead <= 0xEF || n == 3) return 3;
  return p[3] >= 0x80 && p[3] <= 0xBF ? 4 : 3;
}

size_t utf8_prefix_without_tail_slow(const uint8_t* p, size_t n) {
  for (size_t j = 1; j <= 4 && j <= n; ++j) {
    const uint8_t b = p[n - j];
    if (b >= 0x80 && b <= 0xBF) continue;
    if (b >= 0xC2 && b <= 0xF4) {
      const size_t need = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
      // Held back only if every byte so far fits: a final E2 82 is cut off, while ED A0 stays in
      // to be decoded as invalid.
      if (j < need && maximal_subpart(p + n - j, j) == j) return n - j;
    }
    return n;
  }
  return n;
}

size_t decode_utf8_until_esc_scalar(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  size_t end = 0;
  while (end < n && p[end] != 0x1B) ++end;
  // Only without an ESC can the tail still be completed; before an ESC a cut sequence is decoded
  // as it stands.
  if (end == n) end = utf8_prefix_without_tail(p, n);
  size_t written = 0;
  for (size_t i = 0; i < end;) i += decode_one(p + i, end - i, out + written++);
  *count = written;
  return end;
}

size_t decode_text_scalar(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  const size_t limit = utf8_prefix_without_tail(p, n);
  size_t written = 0;
  size_t i = 0;
  while (i < limit && is_text_byte(p[i])) i += decode_text_one(p + i, limit - i, out, written);
  *count = written;
  return i;
}

size_t decode_lines_with(TextDecoder decoder, const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends,
                         size_t* end_count) {
  size_t i = 0, written = 0, found = 0;
  for (;;) {
    size_t produced = 0;
    i += decoder(p + i, n - i, out + written, &produced);
    written += produced;
    // Tested after decoding, so text behind the last recorded line end is still delivered.
    if (found == kMaxLineEnds) break;
    const size_t length = line_end_to_pass(p + i, n - i);
    if (length == 0) break;
    // Records where the end starts in out, not in p: "ab", a two-byte end and "cd" give {2, true}
    // and a count of 6.
    ends[found++] = {static_cast<uint32_t>(written), length == 2};
    for (size_t k = 0; k < length; ++k) out[written++] = p[i + k];
    i += length;
  }
  *count = written;
  *end_count = found;
  return i;
}

}  // namespace halvane::vt
