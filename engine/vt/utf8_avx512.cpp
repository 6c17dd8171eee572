// The ground-state text decoder for processors with AVX-512 byte permutes
// and byte compression. A window of 64 bytes is classified at once into
// 64-bit masks (which bytes lead a sequence of which length, which continue
// one, where the text stops), so well-formed text is checked with a few
// mask operations; the codepoints are then built 16 at a time, each lane
// gathering the four bytes from its sequence's start. Windows with anything
// unusual (invalid or C1 forms) go a few bytes the scalar way, so the
// results are those of the scalar decoder byte for byte.
#include "vt/utf8.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define HALVANE_AVX512_TEXT \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))

namespace halvane::vt {
namespace {

// Bytes 16g..16g+15 of a vector, each repeated four times (one per byte of a
// codepoint lane).
alignas(64) constexpr auto kSpread = [] {
  struct Table {
    uint8_t bytes[4][64];
  } t{};
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 64; ++k) t.bytes[g][k] = static_cast<uint8_t>(16 * g + k / 4);
  return t;
}();

// Per high nibble of a lead byte: the bits of the codepoint it carries, and
// how far the four bytes' 24 bits are shifted right for its length.
// Continuation nibbles (8-B) are never looked up as leads.
alignas(16) constexpr uint8_t kLeadBits[16] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                               0,    0,    0,    0,    0x1F, 0x1F, 0x0F, 0x07};
alignas(16) constexpr uint8_t kLeadShift[16] = {18, 18, 18, 18, 18, 18, 18, 18, 0, 0, 0, 0, 12, 12, 6, 0};

// Mixed windows decode the sequences that start in their first 61 bytes: the
// last three are there to finish them. So windows follow each other at a
// fixed step, and the loads of the next one need nothing of this one.
constexpr size_t kStep = 61;

// Per lead byte 0xC0-0xFF, the range its second byte must be in (empty for
// leads that are never valid).
alignas(64) constexpr auto kSecondRanges = [] {
  struct Tables {
    uint8_t low[64], high[64];
  } t{};
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    uint8_t low = 0x80, high = 0xBF;
    if (lead < 0xC2 || lead > 0xF4) low = 0xFF, high = 0;
    if (lead == 0xC2) low = 0xA0;  // U+0080-U+009F: C1 controls
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    t.low[lead - 0xC0] = low;
    t.high[lead - 0xC0] = high;
  }
  return t;
}();

// The vectors every window uses, set up once per call.
struct Constants {
  __m512i space, del, c0, e0, f0, low_nibble, six_bits, byte_at, second_low, second_high, lead_bits, lead_shift,
      lane_bytes, pair_weights, word_weights;
  HALVANE_AVX512_TEXT Constants()
      : space(_mm512_set1_epi8(0x20)),
        del(_mm512_set1_epi8(0x7F)),
        c0(_mm512_set1_epi8(static_cast<char>(0xC0))),
        e0(_mm512_set1_epi8(static_cast<char>(0xE0))),
        f0(_mm512_set1_epi8(static_cast<char>(0xF0))),
        low_nibble(_mm512_set1_epi8(0x0F)),
        six_bits(_mm512_set1_epi8(0x3F)),
        byte_at(_mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
                                41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
                                19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)),
        second_low(_mm512_load_si512(kSecondRanges.low)),
        second_high(_mm512_load_si512(kSecondRanges.high)),
        lead_bits(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(kLeadBits)))),
        lead_shift(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(kLeadShift)))),
        lane_bytes(_mm512_set1_epi32(0x43424100)),
        pair_weights(_mm512_set1_epi16(0x0140)),
        word_weights(_mm512_set1_epi32(0x00011000)) {}
};

struct Window {
  size_t produced;  // codepoints written
  size_t step;      // bytes to the next window, or where the text stops
  bool stopped;     // the text ends `step` bytes on (a control byte or the limit)
  bool bad;         // the window needs the scalar way, at least up to its byte `step`
  uint64_t carried; // the next window's first bytes that continue this one's last sequence
};

// One window from p, of which `avail` (>= 1) bytes may be read; `out` has
// room for `avail` codepoints. `carried` as the window before left it.
HALVANE_AVX512_TEXT inline Window decode_window(const Constants& k, const uint8_t* p, size_t avail, uint64_t carried,
                                                uint32_t* out) {
  // Bytes past the readable ones load as 0, which stops the text like any control.
  const __m512i v = avail >= 64 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, avail), p);
  const uint64_t control = _mm512_cmplt_epu8_mask(v, k.space) | _mm512_cmpeq_epi8_mask(v, k.del);
  const uint64_t high = _mm512_movepi8_mask(v);
  if (high == 0) {
    const size_t end = control == 0 ? 64 : static_cast<size_t>(_tzcnt_u64(control));
    const uint64_t keep = _bzhi_u64(~uint64_t{0}, end);
    _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(keep), _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)));
    _mm512_mask_storeu_epi32(out + 16, static_cast<__mmask16>(keep >> 16),
                             _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1)));
    _mm512_mask_storeu_epi32(out + 32, static_cast<__mmask16>(keep >> 32),
                             _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 2)));
    _mm512_mask_storeu_epi32(out + 48, static_cast<__mmask16>(keep >> 48),
                             _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 3)));
    return {end, end, end < 64, false, 0};
  }
  // Signed: 0x80-0xBF are the bytes below (int8_t)0xC0.
  const uint64_t cont = _mm512_cmplt_epi8_mask(v, k.c0);
  const uint64_t multi = high & ~cont;  // leads of two bytes or more
  const uint64_t from_e0 = _mm512_cmpge_epu8_mask(v, k.e0);
  const uint64_t from_f0 = _mm512_cmpge_epu8_mask(v, k.f0);
  // The byte after each lead within the range its lead allows: no overlong,
  // surrogate or too large forms, no C1 codepoints, no C0, C1 or F5-FF leads.
  const __m512i second = avail >= 65 ? _mm512_loadu_si512(p + 1)
                                     : _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, avail - 1), p + 1);
  const __m512i lowest = _mm512_permutexvar_epi8(v, k.second_low);
  const __m512i highest = _mm512_permutexvar_epi8(v, k.second_high);
  const uint64_t second_bad =
      _mm512_mask_cmplt_epu8_mask(multi, second, lowest) | _mm512_mask_cmpgt_epu8_mask(multi, second, highest);
  const uint64_t stops = control & _bzhi_u64(~uint64_t{0}, kStep);
  const size_t end = stops == 0 ? kStep : static_cast<size_t>(_tzcnt_u64(stops));
  const uint64_t window = _bzhi_u64(~uint64_t{0}, end);
  // Where the window's leads ask for continuation bytes: exactly where they are.
  const uint64_t wanted = ((multi & window) << 1) | ((from_e0 & window) << 2) | ((from_f0 & window) << 3);
  const uint64_t bad = ((second_bad | (cont & ~(wanted | carried))) & window) | (wanted & ~cont);
  if (bad != 0) return {0, static_cast<size_t>(_tzcnt_u64(bad)), false, true, 0};

  const uint64_t leads = window & ~cont;
  const __m512i positions = _mm512_maskz_compress_epi8(leads, k.byte_at);
  const __m512i nibble = _mm512_and_si512(_mm512_srli_epi16(v, 4), k.low_nibble);
  const __m512i lead_bits = _mm512_shuffle_epi8(k.lead_bits, nibble);
  const __m512i first_bytes = _mm512_and_si512(v, lead_bits);
  // Continuation bytes keep their six bits; every other byte reads as 0, so
  // what lies past a sequence adds nothing the shift keeps.
  const __m512i later_bytes = _mm512_maskz_mov_epi8(cont, _mm512_and_si512(v, k.six_bits));
  const __m512i shifts = _mm512_shuffle_epi8(k.lead_shift, nibble);
  constexpr __mmask64 kFirstOfLane = 0x1111111111111111u;
  const size_t count = static_cast<size_t>(_mm_popcnt_u64(leads));
  for (size_t g = 0; g * 16 < count; ++g) {
    const __m512i spread = _mm512_permutexvar_epi8(_mm512_load_si512(kSpread.bytes[g]), positions);
    // The first byte from first_bytes, the others (bit 6 set) from
    // later_bytes; a lead is at most at byte 60, so its four bytes are all
    // in the window.
    const __m512i at = _mm512_add_epi8(spread, k.lane_bytes);
    const __m512i bytes = _mm512_permutex2var_epi8(first_bytes, at, later_bytes);
    const __m512i shift = _mm512_maskz_permutexvar_epi8(kFirstOfLane, at, shifts);
    // b0 b1 b2 b3 into b0 << 18 | b1 << 12 | b2 << 6 | b3, then down to the sequence's length.
    const __m512i pairs = _mm512_maddubs_epi16(bytes, k.pair_weights);
    const __m512i joined = _mm512_madd_epi16(pairs, k.word_weights);
    const __mmask16 keep = static_cast<__mmask16>(_bzhi_u64(~uint64_t{0}, count) >> (16 * g));
    _mm512_mask_storeu_epi32(out + g * 16, keep, _mm512_srlv_epi32(joined, shift));
  }
  if (end < kStep) return {count, end, true, false, 0};
  return {count, kStep, false, false, wanted >> kStep};
}

}  // namespace

bool avx512_text_decoder_usable() {
  __builtin_cpu_init();  // may run before the constructors that would
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

namespace {

// decode_text_avx512, and with `max` > 0 decode_lines_avx512: where the text
// stops at a line end it goes past, the next window starts after it.
HALVANE_AVX512_TEXT __attribute__((always_inline)) inline size_t decode_avx512(const uint8_t* p, size_t n,
                                                                               uint32_t* out, size_t* count,
                                                                               LineEnd* ends, size_t max,
                                                                               size_t* end_count) {
  const size_t limit = utf8_prefix_without_tail(p, n);
  size_t written = 0;
  size_t i = 0;
  size_t found = 0;
  uint64_t carried = 0;
  const Constants constants;
  while (i < limit) {
    const Window w = decode_window(constants, p + i, limit - i, carried, out + written);
    bool goes_on = true;
    if (!w.bad) {
      i += w.step;
      written += w.produced;
      carried = w.carried;
      goes_on = !w.stopped;
    } else {
      // The scalar way past the byte the window could not take (after what
      // the window before took), then whole windows again.
      const size_t until = i + w.step + 1;
      i += static_cast<size_t>(_mm_popcnt_u64(carried));
      carried = 0;
      goes_on = decode_past_window(p, i, until, limit, out, written);
    }
    if (goes_on) continue;
    const size_t length = found < max ? line_end_to_pass(p + i, n - i) : 0;
    if (length == 0) break;
    ends[found++] = {static_cast<uint32_t>(written), length == 2};
    for (size_t k = 0; k < length; ++k) out[written++] = p[i + k];
    i += length;
  }
  *count = written;
  if (end_count != nullptr) *end_count = found;
  return i;
}

}  // namespace

HALVANE_AVX512_TEXT size_t decode_text_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return decode_avx512(p, n, out, count, nullptr, 0, nullptr);
}

HALVANE_AVX512_TEXT size_t decode_lines_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count,
                                               LineEnd* ends, size_t* end_count) {
  return decode_avx512(p, n, out, count, ends, kMaxLineEnds, end_count);
}

HALVANE_AVX512_TEXT size_t printable_ascii_length_avx512(const uint8_t* p, size_t n) {
  const __m512i space = _mm512_set1_epi8(0x20), del = _mm512_set1_epi8(0x7F);
  for (size_t i = 0; i < n; i += 64) {
    const size_t avail = n - i;
    // Bytes past the readable ones load as 0, which stops the run at n.
    const __m512i v = avail >= 64 ? _mm512_loadu_si512(p + i)
                                  : _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, avail), p + i);
    // Signed: bytes from 0x80 count as below the space too.
    const uint64_t stops = _mm512_cmplt_epi8_mask(v, space) | _mm512_cmpeq_epi8_mask(v, del);
    if (stops != 0) return i + static_cast<size_t>(_tzcnt_u64(stops));
  }
  return n;
}

}  // namespace halvane::vt

#else

namespace halvane::vt {
bool avx512_text_decoder_usable() { return false; }
size_t decode_text_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return decode_text_scalar(p, n, out, count);
}
size_t decode_lines_avx512(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends,
                           size_t* end_count) {
  return decode_lines_with(decode_text_scalar, p, n, out, count, ends, end_count);
}
size_t printable_ascii_length_avx512(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && is_text_byte(p[i]) && p[i] < 0x80) ++i;
  return i;
}
}  // namespace halvane::vt

#endif
