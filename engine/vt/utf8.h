// UTF-8 decoding: the incremental DFA decoder of the stream and the block
// decoder of ground-state text up to the next ESC.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
size_t utf8_prefix_without_tail_slow(const uint8_t* p, size_t n);
inline size_t utf8_prefix_without_tail(const uint8_t* p, size_t n) {
  return n == 0 || p[n - 1] < 0x80 ? n : utf8_prefix_without_tail_slow(p, n);
}

// The portable reference of the block decoder (same contract as
// halvane_simd_decode_utf8_until_control_seq).
size_t decode_utf8_until_esc_scalar(const uint8_t* p, size_t n, uint32_t* out, size_t* count);

// The text decoder of the stream's ground state: decodes p[0..n) up to the
// first C0 control, DEL or ESC, or up to an incomplete, so far valid sequence
// at the very end; returns the bytes consumed. Only printable codepoints are
// written (C1 codepoints, which are never printed, are left out), so `out`
// is one run for the handler. `out` holds at least `n` codepoints.
size_t decode_text(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
// Its portable reference.
size_t decode_text_scalar(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
// Its forms that decode_text chooses from: one compiled per vector target,
// one for processors with AVX-512 byte permutes and compression (only to be
// called where avx512_text_decoder_usable()) and one for processors with
// AVX2 (only where avx2_text_decoder_usable()).
size_t decode_text_vector(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
size_t decode_text_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
bool avx512_text_decoder_usable();
size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
bool avx2_text_decoder_usable();

// A line end (LF, or CR LF) that decode_lines went past: its one or two
// bytes are codepoints `at` (and `at` + 1) of what it wrote, for the caller
// to take as controls.
struct LineEnd {
  uint32_t at;
  bool crlf;
};
inline constexpr size_t kMaxLineEnds = 32;

// decode_text that goes on past line ends inside mixed text, so that a run
// of lines costs one call: where the text stops at LF or CR LF, and a byte
// from 0x80 lies within the 32 bytes after it (plain ASCII is left to the
// caller's faster path), the line end goes to `ends` and decoding goes on.
// At most kMaxLineEnds of them per call. `out` holds at least `n` codepoints.
size_t decode_lines(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends, size_t* end_count);
// The same over a given text decoder.
using TextDecoder = size_t (*)(const uint8_t*, size_t, uint32_t*, size_t*);
size_t decode_lines_with(TextDecoder decoder, const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends,
                         size_t* end_count);

// Its forms for processors with AVX2 (where avx2_text_decoder_usable()) and
// with AVX-512 byte permutes (where avx512_text_decoder_usable()).
size_t decode_lines_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends,
                           size_t* end_count);
size_t decode_lines_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends, size_t* end_count);

// The length of the line end at the start of p[0..n) that decode_lines goes
// past (2 for CR LF, 1 for LF), or 0 where it stops there.
inline size_t line_end_to_pass(const uint8_t* p, size_t n) {
  size_t length = 0;
  if (n >= 1 && p[0] == '\n') {
    length = 1;
  } else if (n >= 2 && p[0] == '\r' && p[1] == '\n') {
    length = 2;
  } else {
    return 0;
  }
  p += length;
  n -= length;
  if (n >= 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    std::memcpy(&d, p + 24, 8);
    return ((a | b | c | d) & 0x8080808080808080u) != 0 ? length : 0;
  }
  for (size_t k = 0; k < n; ++k)
    if (p[k] >= 0x80) return length;
  return 0;
}

// Makes decode_text, printable_ascii_length and the Highway kernels take
// the forms a processor with AVX2 and no AVX-512 gets: for benchmarks on one
// that has more. False where there is no AVX2.
bool use_avx2_text_paths();

inline bool is_text_byte(uint8_t b) { return b >= 0x20 && b != 0x7F; }

// Bytes 0x20-0x7E at the start of p[0..n) (vector scan), and the forms it
// chooses from as decode_text does.
size_t printable_ascii_length(const uint8_t* p, size_t n);
size_t printable_ascii_length_vector(const uint8_t* p, size_t n);
size_t printable_ascii_length_avx512(const uint8_t* p, size_t n);

// How many of the 8 bytes at p are printable ASCII before the first other
// byte; 8 when all are. Whole-word bit tricks: exact for the first byte that
// stops, which is all that counts.
inline size_t printable_ascii_prefix8(const uint8_t* p) {
  constexpr uint64_t k01 = 0x0101010101010101u, k80 = 0x8080808080808080u;
  uint64_t x;
  std::memcpy(&x, p, 8);
  const uint64_t below_space = (x - 0x20 * k01) & ~x & k80;
  const uint64_t not_del = x ^ (0x7F * k01);
  const uint64_t del = (not_del - k01) & ~not_del & k80;
  const uint64_t stop = (x & k80) | below_space | del;
  if constexpr (std::endian::native == std::endian::little)
    return stop == 0 ? 8 : static_cast<size_t>(std::countr_zero(stop)) / 8;
  size_t k = 0;
  while (k < 8 && is_text_byte(p[k]) && p[k] < 0x80) ++k;
  return k;
}

// printable_ascii_length for runs that are often short: 16 bytes at a
// time inline, where every x86-64 processor can, before the vector call.
inline size_t printable_ascii_run(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), past_space = _mm_set1_epi8(0x21);
  size_t i = 0;
  for (; i + 16 <= n && i < 128; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // One compare: plus one, DEL and the bytes from 0x80 are negative and
    // 0xFF and the controls are below 0x21.
    const __m128i stop = _mm_cmplt_epi8(_mm_add_epi8(v, one), past_space);
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops));
  }
  return i + printable_ascii_length(p + i, n - i);
#else
  return printable_ascii_length(p, n);
#endif
}

// One codepoint of p[i..limit) that does not start with a text-stopping
// byte: writes it unless it is a C1 codepoint; returns the bytes used. Valid
// two- and three-byte forms skip the DFA.
inline size_t decode_text_one(const uint8_t* p, size_t limit, uint32_t* out, size_t& written) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    out[written++] = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && limit >= 2 && (p[1] & 0xC0) == 0x80) {
    const uint32_t cp = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (cp >= 0xA0) out[written++] = cp;
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && limit >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    const uint32_t cp = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      out[written++] = cp;
      return 3;
    }
  }
  uint32_t cp;
  const size_t used = decode_one(p, limit, &cp);
  if (!(cp >= 0x80 && cp <= 0x9F)) out[written++] = cp;
  return used;
}

// After a vector window that could not take a byte: the scalar way from `i`
// up to and past that byte (`until`), so windows can go on from there. False
// when a byte that stops the text is reached.
inline bool decode_past_window(const uint8_t* p, size_t& i, size_t until, size_t limit, uint32_t* out,
                               size_t& written) {
  while (i < until && i < limit && is_text_byte(p[i])) i += decode_text_one(p + i, limit - i, out, written);
  return !(i < limit && !is_text_byte(p[i]));
}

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
