// The parameters of a plain CSI (numbers and ';' alone) on processors with
// AVX-512 byte permutes: where every number ends is found for 64 bytes at
// once, and all numbers are converted together, each lane gathering the four
// bytes before its number's end.
#include "vt/parser.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define HALVANE_AVX512_CSI \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))

namespace halvane::vt {
namespace {

// Byte k / 4 of a vector in every byte of lane k / 4, less 4 - k % 4: the
// four bytes before a number's end, with one permute and one add.
alignas(32) constexpr auto kSpread = [] {
  struct Table {
    uint8_t lanes[32], offsets[32];
  } t{};
  for (int k = 0; k < 32; ++k) {
    t.lanes[k] = static_cast<uint8_t>(k / 4);
    t.offsets[k] = static_cast<uint8_t>(k % 4 - 4);
  }
  return t;
}();

}  // namespace

bool plain_csi_avx512_usable() {
  __builtin_cpu_init();  // may run before the constructors that would
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

// 256-bit vectors: a CSI within 32 bytes and eight numbers is the common
// case, and they cost half as much as 512-bit ones on some processors.
HALVANE_AVX512_CSI PlainCsi plain_csi_avx512(const uint8_t* p, size_t n, uint16_t* params) {
  // Near the end of the input, the bytes past it read as zeros, which end
  // a sequence and a text run as the end itself does.
  const __m256i v = n >= 32 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                            : _mm256_maskz_loadu_epi8(_bzhi_u32(~0u, static_cast<uint32_t>(n)), p);
  const __m256i digit_values = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const uint32_t digits = _mm256_cmplt_epu8_mask(digit_values, _mm256_set1_epi8(10));
  const uint32_t semicolons = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(';'));
  const uint32_t others = ~(digits | semicolons);
  if (others == 0) return plain_csi_scalar(p, n, params);
  const size_t final_at = static_cast<size_t>(_tzcnt_u32(others));
  if (final_at >= n) return {};  // cut by the end: the states wait for the rest
  const uint8_t final = p[final_at];
  if (final < 0x40 || final > 0x7E) return {};
  const uint32_t before = _bzhi_u32(~0u, static_cast<uint32_t>(final_at));
  const uint32_t separators = semicolons & before;
  const size_t separator_count = static_cast<size_t>(_mm_popcnt_u32(separators));
  if (separator_count >= 8) return plain_csi_scalar(p, n, params);
  // The last number counts only with digits: "1;m" has one parameter.
  const bool last_has_digits = final_at > 0 && ((digits >> (final_at - 1)) & 1) != 0;
  const size_t count = separator_count + (last_has_digits ? 1 : 0);
  const __m256i byte_at = _mm256_set_epi8(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                          11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Lane j: number j ends at end_j and starts at start_j, after a ';' or at 0.
  const __m256i end_bytes = _mm256_maskz_compress_epi8(separators | (1u << final_at), byte_at);
  const __m256i start_bytes = _mm256_maskz_compress_epi8((separators << 1) | 1u, byte_at);
  const __m256i length = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm256_castsi256_si128(end_bytes)),
                                          _mm256_cvtepu8_epi32(_mm256_castsi256_si128(start_bytes)));
  // No number longer than four digits (they saturate the slow way).
  if (_mm256_cmpgt_epi32_mask(length, _mm256_set1_epi32(4)) != 0) return {};
  // Bytes before a number's start are cleared by shifting them out and back.
  const __m256i unwanted_bits = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4), length), 3);
  const __m256i at = _mm256_add_epi8(_mm256_permutexvar_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.lanes)), end_bytes),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.offsets)));
  const __m256i gathered = _mm256_permutexvar_epi8(at, _mm256_maskz_mov_epi8(digits, digit_values));
  const __m256i number = _mm256_sllv_epi32(_mm256_srlv_epi32(gathered, unwanted_bits), unwanted_bits);
  // d0 d1 d2 d3 into d0 * 1000 + d1 * 100 + d2 * 10 + d3.
  const __m256i pairs = _mm256_maddubs_epi16(number, _mm256_set1_epi16(0x010A));
  const __m256i values = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(params), _mm256_cvtepi32_epi16(values));
  // The text after the final, when it ends within the 32 bytes.
  const uint32_t text = _mm256_cmplt_epu8_mask(_mm256_sub_epi8(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x5F));
  const uint64_t text_stops = static_cast<uint64_t>(~text) >> (final_at + 1);
  const uint32_t text_run = text_stops == 0 ? 0 : static_cast<uint32_t>(_tzcnt_u64(text_stops));
  return {final_at + 1, count, text_run};
}

}  // namespace halvane::vt

#else

namespace halvane::vt {
bool plain_csi_avx512_usable() { return false; }
PlainCsi plain_csi_avx512(const uint8_t*, size_t, uint16_t*) { return {}; }
}  // namespace halvane::vt

#endif
