// Compiled once per vector target and chosen at run time. Candidates are the
// positions where the needle's first and last bytes both match; only those
// are compared in full, so text rich in the first letter costs no more than
// any other.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "terminal/search_sliding_window_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "terminal/search_sliding_window_simd.h"

#ifndef HALVANE_SEARCH_FOLD
#define HALVANE_SEARCH_FOLD
namespace halvane::terminal::search::fold {
inline bool lower_letter(uint8_t c) { return c >= 'a' && c <= 'z'; }
// What a text byte is ORed with before it is compared with a needle byte:
// a letter matches in either case.
inline uint8_t case_bit(uint8_t needle_byte) { return lower_letter(needle_byte) ? 0x20 : 0; }
inline bool same(uint8_t text, uint8_t needle_byte) { return (text | case_bit(needle_byte)) == needle_byte; }
inline bool same_from(const uint8_t* text, const uint8_t* needle, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (!same(text[k], needle[k])) return false;
  }
  return true;
}
}  // namespace halvane::terminal::search::fold
#endif

HWY_BEFORE_NAMESPACE();
namespace halvane::terminal::search {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t find_folded_impl(const uint8_t* hay, size_t len, const uint8_t* needle, size_t n) {
  if (n == 0 || len < n) return kNotFound;
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  const uint8_t head = needle[0];
  const uint8_t tail = needle[n - 1];
  const auto head_v = hn::Set(d, head);
  const auto head_bit = hn::Set(d, fold::case_bit(head));
  const auto tail_v = hn::Set(d, tail);
  const auto tail_bit = hn::Set(d, fold::case_bit(tail));
  const size_t last_start = len - n;  // the last position a match can start at
  size_t i = 0;
  for (; i + lanes <= last_start + 1; i += lanes) {
    const auto first = hn::Eq(hn::Or(hn::LoadU(d, hay + i), head_bit), head_v);
    const auto last = hn::Eq(hn::Or(hn::LoadU(d, hay + i + n - 1), tail_bit), tail_v);
    const auto both = hn::And(first, last);
    if (hn::AllFalse(d, both)) continue;
    uint8_t bits[HWY_MAX_BYTES / 8] = {};
    hn::StoreMaskBits(d, both, bits);
    for (size_t k = 0; k < lanes; ++k) {
      if ((bits[k / 8] >> (k % 8) & 1) && fold::same_from(hay + i + k + 1, needle + 1, n - 1)) return i + k;
    }
  }
  for (; i <= last_start; ++i) {
    if (fold::same(hay[i], head) && fold::same_from(hay + i + 1, needle + 1, n - 1)) return i;
  }
  return kNotFound;
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane::terminal::search
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane::terminal::search {

HWY_EXPORT(find_folded_impl);

size_t find_folded(std::string_view hay, std::string_view needle) {
  return HWY_DYNAMIC_DISPATCH(find_folded_impl)(reinterpret_cast<const uint8_t*>(hay.data()), hay.size(),
                                                reinterpret_cast<const uint8_t*>(needle.data()), needle.size());
}

}  // namespace halvane::terminal::search
#endif
