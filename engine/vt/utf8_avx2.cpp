// The ground-state text decoder for processors with AVX2 (and no AVX-512).
// A window of 32 bytes is classified at once into 32-bit masks (which bytes
// lead a sequence of which length, which continue one, where the text
// stops); three nibble lookups find every invalid, overlong, surrogate, too
// large or C1 form. Well-formed windows are then decoded 8 bytes at a time:
// a table gives, per mask of the block's leads, the byte shuffle that
// gathers each sequence's bytes into a codepoint lane, and two multiply-adds
// and a variable shift build the codepoint. Windows with anything unusual go
// a few bytes the scalar way, so the results are those of the scalar decoder
// byte for byte.
#include "vt/utf8.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#define HALVANE_AVX2_TEXT __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

namespace halvane::vt {
namespace {

constexpr size_t kWindow = 32;
// Mixed windows decode the sequences that start in their first 29 bytes: the
// last three are there to finish them. So windows follow each other at a
// fixed step, and the loads of the next one need nothing of this one.
constexpr size_t kStep = 29;

// For each mask of 8 bytes, the byte shuffle that gathers into lane j the
// four bytes from the j-th byte the mask marks (the lanes past them gather
// from byte 0).
alignas(32) constexpr auto kGather = [] {
  std::array<std::array<uint8_t, 32>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (mask >> bit & 1) {
        for (unsigned b = 0; b < 4; ++b) table[mask][4 * k + b] = static_cast<uint8_t>(bit + b);
        ++k;
      }
    for (; k < 8; ++k)
      for (unsigned b = 0; b < 4; ++b) table[mask][4 * k + b] = static_cast<uint8_t>(b);
  }
  return table;
}();

// Invalid pairs of a lead and the byte after it, found as in a table of
// (lead's high nibble) x (lead's low nibble) x (second byte's high nibble):
// each bit is one kind of fault, set in all three lookups where it applies.
//   0: C2 80-9F (a C1 codepoint)      1: E0 80-9F (overlong)
//   2: ED A0-BF (a surrogate)         3: F0 80-8F (overlong)
//   4: F4 90-BF (past U+10FFFF)       5: C0, C1 (overlong, any byte)
//   6: F5-FF (never valid, any byte)
// A second byte that is no continuation at all is caught elsewhere.
constexpr uint8_t kLeadHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0, 0x06, 0x58};
constexpr uint8_t kLeadLow[16] = {0x2A, 0x20, 0x01, 0, 0x10, 0x40, 0x40, 0x40,
                                  0x40, 0x40, 0x40, 0x40, 0x40, 0x44, 0x40, 0x40};
constexpr uint8_t kSecondHigh[16] = {0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60,
                                     0x6B, 0x73, 0x74, 0x74, 0x60, 0x60, 0x60, 0x60};

// Per high nibble, the bits of a byte that a codepoint takes: six of every
// byte but the lead's own. ASCII keeps six too, so no byte past a sequence
// carries into it; its seventh bit comes with the shift.
constexpr uint8_t kByteBits[16] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                   0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};
// Per high nibble of a lead, how far the four bytes' 24 bits are shifted
// right for its length, and for ASCII from 0x40 on that bit (0x40).
constexpr uint8_t kLeadShift[16] = {18, 18, 18, 18, 0x52, 0x52, 0x52, 0x52, 0, 0, 0, 0, 12, 12, 6, 0};

struct Constants {
  __m256i space, del, c0, above_df, above_ef, low_nibble, lead_high, lead_low, second_high, byte_bits, lead_shift,
      pair_weights, word_weights, shift_count, seventh_bit;
  HALVANE_AVX2_TEXT static __m256i table(const uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  HALVANE_AVX2_TEXT Constants()
      : space(_mm256_set1_epi8(0x20)),
        del(_mm256_set1_epi8(0x7F)),
        c0(_mm256_set1_epi8(static_cast<char>(0xC0))),
        above_df(_mm256_set1_epi8(static_cast<char>(0xDF))),
        above_ef(_mm256_set1_epi8(static_cast<char>(0xEF))),
        low_nibble(_mm256_set1_epi8(0x0F)),
        lead_high(table(kLeadHigh)),
        lead_low(table(kLeadLow)),
        second_high(table(kSecondHigh)),
        byte_bits(table(kByteBits)),
        lead_shift(table(kLeadShift)),
        pair_weights(_mm256_set1_epi16(0x0140)),
        word_weights(_mm256_set1_epi32(0x00011000)),
        shift_count(_mm256_set1_epi32(0x1F)),
        seventh_bit(_mm256_set1_epi32(0x40)) {}
};

struct Window {
  size_t produced;   // codepoints written
  size_t step;       // bytes to the next window, or where the text stops
  bool stopped;      // the text ends `step` bytes on (a control byte or the limit)
  bool bad;          // the window needs the scalar way, at least up to its byte `step`
  uint32_t carried;  // the next window's first bytes that continue this one's last sequence
};

HALVANE_AVX2_TEXT inline uint32_t bits(__m256i mask) { return static_cast<uint32_t>(_mm256_movemask_epi8(mask)); }

// The codepoints of the sequences that start in the 8 bytes from byte 8 *
// (kQuarter & 3) of the window (`leads` marks them); `masked` and `shifts`
// are the window's bytes as kByteBits and kLeadShift make them. Writes 8
// lanes, returns how many are codepoints.
template <int kQuarter>
HALVANE_AVX2_TEXT inline size_t decode_block(const Constants& k, __m256i masked, __m256i shifts, uint32_t leads,
                                             uint32_t* out) {
  // The block's 16 bytes from its start in both halves (the last block has
  // only 8: its sequences end in the window).
  constexpr int kFirst = kQuarter, kSecond = kQuarter < 3 ? kQuarter + 1 : 3;
  constexpr int kOrder = kFirst | kSecond << 2 | kFirst << 4 | kSecond << 6;
  const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(kGather[leads].data()));
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(masked, kOrder), at);
  const __m256i shift = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(shifts, kOrder), at);
  // b0 b1 b2 b3 into b0 << 18 | b1 << 12 | b2 << 6 | b3, then down to the
  // sequence's length; the bytes past it hold six bits at most, which the
  // shift drops.
  const __m256i joined = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, k.pair_weights), k.word_weights);
  const __m256i cp = _mm256_or_si256(_mm256_srlv_epi32(joined, _mm256_and_si256(shift, k.shift_count)),
                                     _mm256_and_si256(shift, k.seventh_bit));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), cp);
  return static_cast<size_t>(_mm_popcnt_u32(leads));
}

// One window from p, of which 33 bytes may be read; `out` has room for 32
// codepoints. `carried` as the window before left it.
HALVANE_AVX2_TEXT inline Window decode_window(const Constants& k, const uint8_t* p, uint32_t carried, uint32_t* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const uint32_t high = bits(v);
  // Signed: bytes from 0x80 count as below the space too.
  const uint32_t control = (bits(_mm256_cmpgt_epi8(k.space, v)) & ~high) | bits(_mm256_cmpeq_epi8(v, k.del));
  if (high == 0) {
    const size_t end = control == 0 ? kWindow : static_cast<size_t>(_tzcnt_u32(control));
    for (size_t q = 0; q < kWindow; q += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q),
                          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + q))));
    return {end, end, end < kWindow, false, 0};
  }
  // Signed: 0x80-0xBF are the bytes below (int8_t)0xC0, 0xE0-0xFF those above 0xDF.
  const uint32_t cont = bits(_mm256_cmpgt_epi8(k.c0, v));
  const uint32_t multi = high & ~cont;  // leads of two bytes or more
  const uint32_t from_e0 = bits(_mm256_cmpgt_epi8(v, k.above_df)) & high;
  const uint32_t from_f0 = bits(_mm256_cmpgt_epi8(v, k.above_ef)) & high;
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i high_nibble = _mm256_and_si256(_mm256_srli_epi16(v, 4), k.low_nibble);
  const __m256i faults = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(k.lead_high, high_nibble),
                       _mm256_shuffle_epi8(k.lead_low, _mm256_and_si256(v, k.low_nibble))),
      _mm256_shuffle_epi8(k.second_high, _mm256_and_si256(_mm256_srli_epi16(second, 4), k.low_nibble)));
  const uint32_t second_bad = ~bits(_mm256_cmpeq_epi8(faults, _mm256_setzero_si256()));
  const uint32_t stops = control & ((1u << kStep) - 1);
  const size_t end = stops == 0 ? kStep : static_cast<size_t>(_tzcnt_u32(stops));
  const uint32_t window = _bzhi_u32(~0u, static_cast<unsigned>(end));
  // Where the window's leads ask for continuation bytes: exactly where they are.
  const uint32_t wanted = ((multi & window) << 1) | ((from_e0 & window) << 2) | ((from_f0 & window) << 3);
  const uint32_t bad = ((second_bad | (cont & ~(wanted | carried))) & window) | (wanted & ~cont);
  if (bad != 0) return {0, static_cast<size_t>(_tzcnt_u32(bad)), false, true, 0};

  const uint32_t leads = window & ~cont;
  const __m256i masked = _mm256_and_si256(v, _mm256_shuffle_epi8(k.byte_bits, high_nibble));
  const __m256i shifts = _mm256_shuffle_epi8(k.lead_shift, high_nibble);
  size_t count = decode_block<0>(k, masked, shifts, leads & 0xFF, out);
  if (end > 8) count += decode_block<1>(k, masked, shifts, leads >> 8 & 0xFF, out + count);
  if (end > 16) count += decode_block<2>(k, masked, shifts, leads >> 16 & 0xFF, out + count);
  if (end > 24) count += decode_block<3>(k, masked, shifts, leads >> 24, out + count);
  if (end < kStep) return {count, end, true, false, 0};
  return {count, kStep, false, false, wanted >> kStep};
}

}  // namespace

bool avx2_text_decoder_usable() {
  __builtin_cpu_init();  // may run before the constructors that would
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

HALVANE_AVX2_TEXT size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  const size_t limit = utf8_prefix_without_tail(p, n);
  size_t written = 0;
  size_t i = 0;
  uint32_t carried = 0;
  static const Constants constants;
  while (i < limit) {
    Window w;
    if (limit - i > kWindow) {
      // Room: written <= i, and the window writes fewer than 32 lanes past
      // `written`, so all below i + 32 < n.
      w = decode_window(constants, p + i, carried, out + written);
    } else {
      // The last bytes from a copy; the zeros past them stop the text like
      // any control. The copy is two vector stores of the 32 bytes that end
      // at the limit when there are so many, and the window reads from the
      // right place in it.
      const size_t left = limit - i;
      alignas(32) uint8_t bytes[2 * kWindow];
      const uint8_t* from = bytes;
      if (limit >= kWindow) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + limit - kWindow)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + kWindow), _mm256_setzero_si256());
        from = bytes + kWindow - left;
      } else {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, p + i, left);
      }
      // Room for whole lanes in `out` most of the time: codepoints are
      // fewer than bytes.
      if (n - written >= kWindow) {
        w = decode_window(constants, from, carried, out + written);
      } else {
        alignas(32) uint32_t codepoints[kWindow];
        w = decode_window(constants, from, carried, codepoints);
        if (!w.bad) std::memcpy(out + written, codepoints, w.produced * sizeof(uint32_t));
      }
    }
    if (!w.bad) {
      i += w.step;
      written += w.produced;
      carried = w.carried;
      if (w.stopped) break;
      continue;
    }
    // The scalar way past the byte the window could not take (after what
    // the window before took), then whole windows again.
    const size_t until = i + w.step + 1;
    i += static_cast<size_t>(_mm_popcnt_u32(carried));
    carried = 0;
    if (!decode_past_window(p, i, until, limit, out, written)) break;
  }
  *count = written;
  return i;
}

}  // namespace halvane::vt

#else

namespace halvane::vt {
bool avx2_text_decoder_usable() { return false; }
size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return decode_text_scalar(p, n, out, count);
}
}  // namespace halvane::vt

#endif
