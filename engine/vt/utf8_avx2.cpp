// The ground-state text decoder for processors with AVX2 (and no AVX-512).
// A window of 64 bytes is taken as two 32-byte halves, and every byte is
// checked in registers against the one to three bytes before it: a
// continuation byte exactly where a lead byte asks for one, and three nibble
// lookups for the invalid pairs. So per half one mask says which bytes are
// irregular, one which are controls and one which continue a sequence. The
// codepoints are then built 8 input bytes at a time: a table gives, per mask
// of the block's leads, the byte shuffle that gathers each sequence's bytes
// into a codepoint lane, two multiply-adds build the codepoints, and one
// running count of the leads says where each block's go. Windows with
// anything unusual go a few bytes the scalar way, so the results are those
// of the scalar decoder byte for byte.
#include "vt/utf8.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <bit>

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

// Byte j of the result: how many bits of `mask` lie in its bytes 0 to j
// (each byte's count, then summed up by one multiply).
inline uint64_t running_counts(uint64_t mask) {
  uint64_t x = mask - ((mask >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return x * 0x0101010101010101u;
}

// Where in kGather the entry of the block at byte kAt begins: its 11 bits of
// `starts` times the 32 bytes of an entry, by a rotate (which leaves `starts`
// as it is) and a mask. For the last block the rotate brings the window's
// first bits in as the 3 after it, which only give lengths to sequences that
// start past byte 60 and are not decoded.
template <unsigned kAt>
inline size_t gather_entry(uint64_t starts) {
  return static_cast<size_t>(std::rotr(starts, static_cast<int>(kAt) - 5) & (uint64_t{0x7FF} << 5));
}

// The codepoints of the sequences that start in the 8 bytes from byte kAt
// of the window, which kOrder brings to the front of both lanes of `masked`
// (with the 8 bytes after them); `starts` marks the window's bytes that are
// no continuation byte. Writes 8 lanes, of which those of the block's leads
// are codepoints.
template <int kOrder, unsigned kAt>
HALVANE_AVX2_TEXT inline void decode_block(const Constants& k, __m256i masked, uint64_t starts, uint32_t* out) {
  const auto* entry = reinterpret_cast<const uint8_t*>(kGather.data()) + gather_entry<kAt>(starts);
  const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(entry));
  const __m256i bytes = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(masked, kOrder), at);
  // Last byte first: b0 + b1 << 6 + b2 << 12 + b3 << 18.
  const __m256i cp = _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, k.pair_weights), k.word_weights);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), cp);
}

constexpr int order(int first, int second) { return first | second << 2 | first << 4 | second << 6; }

// Where the text goes on past line ends: the text itself (not a window's
// copy of it), the line ends found so far and how many may be found.
struct Lines {
  const uint8_t* p;
  size_t n;
  LineEnd* ends;
  size_t found;
  size_t max;
};

// Whether a byte from 0x80 lies in the first 32 bytes of p[0..n).
HALVANE_AVX2_TEXT inline bool sequence_byte_within_32(const uint8_t* p, size_t n) {
  if (n >= 32) return _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))) != 0;
  for (size_t k = 0; k < n; ++k)
    if (p[k] >= 0x80) return true;
  return false;
}

// One window from p, of which 64 bytes may be read, at byte `at` of the
// text, whose own bytes are the first `real` of them (the rest zeros); `out`
// has room for 64 codepoints, of which `written` come before it. `carried`
// as the window before left it. Line ends the text goes on past are decoded
// as codepoints like any other byte.
HALVANE_AVX2_TEXT __attribute__((always_inline)) inline Window decode_window(const Constants& k, const uint8_t* p,
                                                                             size_t real, uint64_t carried,
                                                                             uint32_t* out, Lines& lines, size_t at,
                                                                             size_t written) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // What lies before the window was checked by the window before it.
  const Half h0 = classify(k, v0, _mm256_permute2x128_si256(v0, v0, 0x08));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const Half h1 = classify(k, v1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
  const uint64_t cont = h0.cont | h1.cont << 32;
  size_t end = kStep;  // the sequences decoded start before it
  bool stopped = false;
  // Past a control byte only a sequence it cuts counts.
  uint64_t checked = ~uint64_t{0};
  // The LF of a CR LF whose CR ends the step: decoded here, skipped by the
  // next window. (The step stays fixed, so the next window's loads need
  // nothing of this one.)
  uint64_t passed_next = 0;
  size_t found = lines.found;
  const uint64_t starts = ~cont & ~carried;
  const uint64_t stops = (h0.control | h1.control << 32) & ~carried & _bzhi_u64(~uint64_t{0}, kStep);
  if (stops != 0) {
    // Whether it goes past a line end depends on the bytes from 0x80 after
    // it, of which the window's own are in the registers (its zeros past
    // the text are no line end and no such byte).
    const uint64_t high = bits(v0) | bits(v1) << 32;
    for (uint64_t left = stops; left != 0;) {
      const size_t b = static_cast<size_t>(_tzcnt_u64(left));
      size_t length = 0;
      if (found < lines.max) length = p[b] == '\n' ? 1 : p[b] == '\r' && p[b + 1] == '\n' ? 2 : 0;
      // The 32 bytes after it: from the registers where the window holds
      // them all, else (or if they have no byte from 0x80 in the window)
      // from the text.
      const size_t after = b + length;
      if (length != 0 && (high >> after & 0xFFFFFFFFu) == 0 &&
          (after + 32 <= real || !sequence_byte_within_32(lines.p + at + after, lines.n - at - after)))
        length = 0;
      if (length == 0) {
        end = b;
        stopped = true;
        checked = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end + 1));
        break;
      }
      // Its codepoint index: one for each sequence that starts before it.
      const size_t index = written + _mm_popcnt_u64(_bzhi_u64(starts, static_cast<unsigned>(b)));
      lines.ends[found++] = {static_cast<uint32_t>(index), length == 2};
      left &= ~(uint64_t{length == 2 ? 3u : 1u} << b);
      if (after > kStep) {
        end = kStep + 1;
        passed_next = 1;
      }
    }
  }
  const uint64_t bad = (h0.irregular | h1.irregular << 32) & ~carried & checked;
  if (bad != 0) return {0, static_cast<size_t>(_tzcnt_u64(bad)), false, true, 0};
  const uint64_t leads = starts & _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(end));
  lines.found = found;
  // Byte j: the codepoints of the blocks up to block j.
  const uint64_t counts = running_counts(leads);
  const auto before = [counts](int block) { return static_cast<uint8_t>(std::rotr(counts, 8 * block - 8)); };
  // The block of bytes 24-31 reads on into the second half.
  const __m256i middle = _mm256_permute2x128_si256(h0.masked, h1.masked, 0x21);
  decode_block<order(0, 1), 0>(k, h0.masked, starts, out);
  decode_block<order(1, 2), 8>(k, h0.masked, starts, out + before(1));
  decode_block<order(2, 3), 16>(k, h0.masked, starts, out + before(2));
  decode_block<order(1, 2), 24>(k, middle, starts, out + before(3));
  decode_block<order(0, 1), 32>(k, h1.masked, starts, out + before(4));
  decode_block<order(1, 2), 40>(k, h1.masked, starts, out + before(5));
  decode_block<order(2, 3), 48>(k, h1.masked, starts, out + before(6));
  // The last block's sequences end in the window.
  decode_block<order(3, 3), 56>(k, h1.masked, starts, out + before(7));
  const size_t count = counts >> 56;
  if (stopped) return {count, end, true, false, 0};
  // The continuation bytes right after byte 60 finish its sequence.
  const uint64_t after = cont >> kStep;
  return {count, kStep, false, false, ((~after & (after + 1)) - 1) | passed_next};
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

namespace {

// The scalar way from `i` up to and past `until` (a byte a window could not
// take), so windows can go on from there. False when the text stops.
inline bool decode_past_window(const uint8_t* p, size_t& i, size_t until, size_t limit, uint32_t* out,
                               size_t& written, Lines& lines) {
  while (i < until && i < limit) {
    if (is_text_byte(p[i])) {
      i += decode_text_one(p + i, limit - i, out, written);
      continue;
    }
    const size_t length = lines.found < lines.max ? line_end_to_pass(p + i, lines.n - i) : 0;
    if (length == 0) return false;
    lines.ends[lines.found++] = {static_cast<uint32_t>(written), length == 2};
    for (size_t k = 0; k < length; ++k) out[written++] = p[i + k];
    i += length;
  }
  return true;
}

HALVANE_AVX2_TEXT __attribute__((always_inline)) inline size_t decode_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count, Lines& lines) {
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
      w = decode_window(*k, p + i, kWindow, carried, out + written, lines, i, written);
    } else {
      // The last bytes from a copy; the zeros past them stop the text like
      // any control.
      alignas(32) uint8_t from[kWindow];
      copy_short(from, p + i, limit - i);
      // Room for whole lanes in `out` most of the time: codepoints are
      // fewer than bytes.
      if (n - written >= kWindow) {
        w = decode_window(*k, from, limit - i, carried, out + written, lines, i, written);
      } else {
        alignas(32) uint32_t codepoints[kWindow];
        w = decode_window(*k, from, limit - i, carried, codepoints, lines, i, written);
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
    if (!decode_past_window(p, i, until, limit, out, written, lines)) break;
  }
  *count = written;
  return i;
}

}  // namespace

HALVANE_AVX2_TEXT size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  Lines lines{p, n, nullptr, 0, 0};
  return decode_avx2(p, n, out, count, lines);
}

HALVANE_AVX2_TEXT size_t decode_lines_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends,
                                           size_t* end_count) {
  Lines lines{p, n, ends, 0, kMaxLineEnds};
  const size_t used = decode_avx2(p, n, out, count, lines);
  *end_count = lines.found;
  return used;
}

}  // namespace halvane::vt

#else

namespace halvane::vt {
bool avx2_text_decoder_usable() { return false; }
size_t decode_text_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return decode_text_scalar(p, n, out, count);
}
size_t decode_lines_avx2(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends, size_t* end_count) {
  return decode_lines_with(decode_text_scalar, p, n, out, count, ends, end_count);
}
}  // namespace halvane::vt

#endif
