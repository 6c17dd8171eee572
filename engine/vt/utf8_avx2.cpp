// The ground-state text decoder for processors with AVX2 (and no AVX-512).
// A window of 64 bytes is taken as two 32-byte halves, and every byte is
// checked in registers against the one to three bytes before it: a
// continuation byte exactly where a lead byte asks for one, and three nibble
// lookups for the invalid pairs. So per half one mask says which bytes are
// irregular, one which are controls and one which continue a sequence. The
// codepoints are then built 8 input bytes at a time: a table gives, per mask
// of the block's leads, the byte shuffle that gathers each sequence's bytes
// into a codepoint lane, and two multiply-adds and a variable shift build the
// codepoint. Windows with anything unusual go a few bytes the scalar way, so
// the results are those of the scalar decoder byte for byte.
#include "vt/utf8.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#define HALVANE_AVX2_TEXT __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

namespace halvane::vt {
namespace {

constexpr size_t kWindow = 64;
// Mixed windows decode the sequences that start in their first 61 bytes: the
// last three are there to finish them. So windows follow each other at a
// fixed step, and the loads of the next one need nothing of this one.
constexpr size_t kStep = 61;

// For each mask of the 8 bytes of a block and the 3 after it that start a
// sequence (that is, are no continuation byte): the byte shuffle that
// gathers into lane j the sequence of the j-th start in the block, last byte
// first, and zeros past its first.
alignas(32) constexpr auto kGather = [] {
  std::array<std::array<uint8_t, 32>, 2048> table{};
  for (unsigned mask = 0; mask < 2048; ++mask) {
    for (auto& b : table[mask]) b = 0x80;
    unsigned lane = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (!(mask >> bit & 1)) continue;
      unsigned length = 1;
      while (length < 4 && !(mask >> (bit + length) & 1)) ++length;
      for (unsigned b = 0; b < length; ++b) table[mask][4 * lane + b] = static_cast<uint8_t>(bit + length - 1 - b);
      ++lane;
    }
  }
  return table;
}();

// Faults of a byte given the byte before it, found as in a table of (the
// byte before's high nibble) x (its low nibble) x (this byte's high nibble):
// each bit is one kind of fault, set in all three lookups where it applies.
//   0: C0, C1 and a continuation (overlong)   1: E0 80-9F (overlong)
//   2: ED A0-BF (a surrogate)                 3: F0 80-8F (overlong)
//   4: F4 90-BF (past U+10FFFF)               5: F5-FF and a continuation
//   6: C2 80-9F (a C1 codepoint)
// Missing and stray continuation bytes are found apart.
constexpr uint8_t kPrevHigh[16] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                   0x80, 0x80, 0x80, 0x80, 0xC1, 0x80, 0x86, 0xB8};
constexpr uint8_t kPrevLow[16] = {0x8B, 0x81, 0xC0, 0x80, 0x90, 0xA0, 0xA0, 0xA0,
                                  0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA4, 0xA0, 0xA0};
constexpr uint8_t kThisHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x6B, 0x73, 0x35, 0x35, 0, 0, 0, 0};

// Per high nibble, the bits of a byte that a codepoint takes.
constexpr uint8_t kByteBits[16] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                   0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};

struct Constants {
  __m256i del, last_control, below_c0, low_nibble, fault_bit, second, third, fourth, prev_high, prev_low, this_high,
      byte_bits, pair_weights, word_weights;
  HALVANE_AVX2_TEXT static __m256i table(const uint8_t (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
  }
  HALVANE_AVX2_TEXT Constants()
      : del(_mm256_set1_epi8(0x7F)),
        last_control(_mm256_set1_epi8(0x1F)),
        below_c0(_mm256_set1_epi8(static_cast<char>(0xC0))),
        low_nibble(_mm256_set1_epi8(0x0F)),
        fault_bit(_mm256_set1_epi8(0x7F)),
        second(_mm256_set1_epi8(static_cast<char>(0xBF))),
        third(_mm256_set1_epi8(static_cast<char>(0xDF))),
        fourth(_mm256_set1_epi8(static_cast<char>(0xEF))),
        prev_high(table(kPrevHigh)),
        prev_low(table(kPrevLow)),
        this_high(table(kThisHigh)),
        byte_bits(table(kByteBits)),
        pair_weights(_mm256_set1_epi16(0x4001)),
        word_weights(_mm256_set1_epi32(0x10000001)) {}
};

struct Window {
  size_t produced;   // codepoints written
  size_t step;       // bytes to the next window, or where the text stops
  bool stopped;      // the text ends `step` bytes on (a control byte or the limit)
  bool bad;          // the window needs the scalar way, at least up to its byte `step`
  uint64_t carried;  // the next window's first bytes that continue this one's last sequence
};

HALVANE_AVX2_TEXT inline uint64_t bits(__m256i mask) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
}

// One half of a window, classified from `v` and `before`, whose lanes hold
// the 16 bytes before each lane of `v` (zeros before the window).
struct Half {
  uint64_t irregular;  // faults, continuation bytes not where leads ask for them
  uint64_t control;    // C0 controls and DEL
  uint64_t cont;       // continuation bytes
  __m256i masked;      // the bytes as kByteBits makes them
};

HALVANE_AVX2_TEXT __attribute__((always_inline)) inline Half classify(const Constants& k, __m256i v, __m256i before) {
  const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, before, 13);
  // Nonzero where a lead one to three bytes before asks for a continuation.
  const __m256i wanted = _mm256_or_si256(
      _mm256_or_si256(_mm256_subs_epu8(prev1, k.second), _mm256_subs_epu8(prev2, k.third)),
      _mm256_subs_epu8(prev3, k.fourth));
  // Signed: 0x80-0xBF are the bytes below (int8_t)0xC0.
  const __m256i cont = _mm256_cmpgt_epi8(k.below_c0, v);
  const __m256i misplaced = _mm256_cmpeq_epi8(_mm256_cmpeq_epi8(wanted, _mm256_setzero_si256()), cont);
  const __m256i high_nibble = _mm256_and_si256(_mm256_srli_epi16(v, 4), k.low_nibble);
  const __m256i faults = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(k.prev_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), k.low_nibble)),
                       _mm256_shuffle_epi8(k.prev_low, _mm256_and_si256(prev1, k.low_nibble))),
      _mm256_shuffle_epi8(k.this_high, high_nibble));
  // Any fault bit carries into the top bit.
  const __m256i irregular = _mm256_or_si256(_mm256_adds_epu8(faults, k.fault_bit), misplaced);
  const __m256i control =
      _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(v, k.last_control), v), _mm256_cmpeq_epi8(v, k.del));
  return {bits(irregular), bits(control), bits(cont),
          _mm256_and_si256(v, _mm256_shuffle_epi8(k.byte_bits, high_nibble))};
}

// The codepoints of the sequences that start in the 8 bytes from byte kAt
// of the window, which kOrder brings to the front of both lanes of `masked`
// (with the 8 bytes after them); `starts` marks the window's bytes that are
// no continuation byte, `leads` those it decodes. Writes 8 lanes, returns
// how many are codepoints.
template <int kOrder, unsigned kAt>
HALVANE_AVX2_TEXT inline size_t decode_block(const Constants& k, __m256i masked, uint64_t starts, uint64_t leads,
                                             uint32_t* out) {
  const auto& at_bytes = kGather[_bextr_u64(starts, kAt, 11)];
  const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(at_bytes.data()));
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(masked, kOrder), at);
  // Last byte first: b0 + b1 << 6 + b2 << 12 + b3 << 18.
  const __m256i cp = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, k.pair_weights), k.word_weights);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), cp);
  return static_cast<size_t>(_mm_popcnt_u64(leads >> kAt & 0xFF));
}

constexpr int order(int first, int second) { return first | second << 2 | first << 4 | second << 6; }

// One window from p, of which 64 bytes may be read; `out` has room for 64
// codepoints. `carried` as the window before left it.
HALVANE_AVX2_TEXT __attribute__((always_inline)) inline Window decode_window(const Constants& k, const uint8_t* p,
                                                                             uint64_t carried, uint32_t* out) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // What lies before the window was checked by the window before it.
  const Half h0 = classify(k, v0, _mm256_permute2x128_si256(v0, v0, 0x08));
  if (h0.control != 0) {
    // The text stops in the first half, as it often does at the end of a
    // line: the second half is not needed. A sequence that starts before the
    // stop ends before it, so the block of bytes 24-31 needs nothing past
    // them either.
    const size_t end = static_cast<size_t>(_tzcnt_u64(h0.control));
    const uint64_t bad = h0.irregular & ~carried & _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end + 1));
    if (bad != 0) return {0, static_cast<size_t>(_tzcnt_u64(bad)), false, true, 0};
    const uint64_t starts = ~h0.cont;
    const uint64_t leads = starts & _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end));
    size_t count = decode_block<order(0, 1), 0>(k, h0.masked, starts, leads, out);
    count += decode_block<order(1, 2), 8>(k, h0.masked, starts, leads, out + count);
    count += decode_block<order(2, 3), 16>(k, h0.masked, starts, leads, out + count);
    count += decode_block<order(3, 3), 24>(k, h0.masked, starts, leads, out + count);
    return {count, end, true, false, 0};
  }
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const Half h1 = classify(k, v1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
  const uint64_t cont = h0.cont | h1.cont << 32;
  const uint64_t stops = h1.control << 32 & _bzhi_u64(~uint64_t{0}, kStep);
  size_t end = kStep;
  // Past a control byte only a sequence it cuts counts.
  uint64_t checked = ~uint64_t{0};
  if (stops != 0) {
    end = static_cast<size_t>(_tzcnt_u64(stops));
    checked = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end + 1));
  }
  const uint64_t bad = (h0.irregular | h1.irregular << 32) & ~carried & checked;
  if (bad != 0) return {0, static_cast<size_t>(_tzcnt_u64(bad)), false, true, 0};
  const uint64_t leads = ~cont & _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end));
  const uint64_t starts = ~cont;
  // The block of bytes 24-31 reads on into the second half.
  const __m256i middle = _mm256_permute2x128_si256(h0.masked, h1.masked, 0x21);
  size_t count = decode_block<order(0, 1), 0>(k, h0.masked, starts, leads, out);
  count += decode_block<order(1, 2), 8>(k, h0.masked, starts, leads, out + count);
  count += decode_block<order(2, 3), 16>(k, h0.masked, starts, leads, out + count);
  count += decode_block<order(1, 2), 24>(k, middle, starts, leads, out + count);
  count += decode_block<order(0, 1), 32>(k, h1.masked, starts, leads, out + count);
  // Nor does a stop early in the second half need the blocks after it.
  if (end <= 40) return {count, end, true, false, 0};
  count += decode_block<order(1, 2), 40>(k, h1.masked, starts, leads, out + count);
  count += decode_block<order(2, 3), 48>(k, h1.masked, starts, leads, out + count);
  // The last block's sequences end in the window.
  count += decode_block<order(3, 3), 56>(k, h1.masked, starts, leads, out + count);
  if (end < kStep) return {count, end, true, false, 0};
  // The continuation bytes right after byte 60 finish its sequence.
  const uint64_t after = cont >> kStep;
  return {count, kStep, false, false, (~after & (after + 1)) - 1};
}

// The `left` (< 64) bytes at `from` into the 64 at `to`, zeros after them:
// vector stores, and two copies that overlap for the bytes past the largest
// power of two.
template <typename Word>
inline void copy_both_ends(uint8_t* to, const uint8_t* from, size_t left) {
  Word first, last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + left - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + left - sizeof last, &last, sizeof last);
}

HALVANE_AVX2_TEXT inline void copy_short(uint8_t* to, const uint8_t* from, size_t left) {
  for (size_t at = 0; at < kWindow; at += 32)
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + at), _mm256_setzero_si256());
  if (left >= 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + left - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + left - 32)));
  } else if (left >= 16) {
    copy_both_ends<__m128i>(to, from, left);
  } else if (left >= 8) {
    copy_both_ends<uint64_t>(to, from, left);
  } else if (left >= 4) {
    copy_both_ends<uint32_t>(to, from, left);
  } else {
    for (size_t k = 0; k < left; ++k) to[k] = from[k];
  }
}

}  // namespace

bool avx2_text_decoder_usable() {
  __builtin_cpu_init();  // may run before the constructors that would
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

HALVANE_AVX2_TEXT size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  // A sequence cut by the end of the input starts in its last three bytes,
  // which only the last window and the scalar way reach: the end is looked
  // at then, not at every call. (A window that met such a sequence would
  // take the scalar way, which costs more.)
  size_t limit = n;
  size_t written = 0;
  size_t i = 0;
  uint64_t carried = 0;
  static const Constants constants;
  while (i < limit) {
    // The constants from memory at each use, rather than all of them held
    // in registers and spilled.
    const Constants* k = &constants;
    asm("" : "+r"(k));
    Window w;
    if (limit == n && n - i < kWindow) {
      limit = utf8_prefix_without_tail(p, n);
      if (i >= limit) break;
    }
    if (limit - i >= kWindow) {
      // Room: written <= i, and the window writes at most 64 lanes past
      // `written`, so all below i + 64 <= n.
      w = decode_window(*k, p + i, carried, out + written);
    } else {
      // The last bytes from a copy; the zeros past them stop the text like
      // any control.
      alignas(32) uint8_t from[kWindow];
      copy_short(from, p + i, limit - i);
      // Room for whole lanes in `out` most of the time: codepoints are
      // fewer than bytes.
      if (n - written >= kWindow) {
        w = decode_window(*k, from, carried, out + written);
      } else {
        alignas(32) uint32_t codepoints[kWindow];
        w = decode_window(*k, from, carried, codepoints);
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
    if (limit == n) limit = utf8_prefix_without_tail(p, n);
    i += static_cast<size_t>(_mm_popcnt_u64(carried));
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
