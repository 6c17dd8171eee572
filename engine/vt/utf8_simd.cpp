// The block UTF-8 decoder, compiled once per vector target and chosen at run
// time: vector search for ESC, vector widening of ASCII runs, the shared
// scalar step for everything else (so every target gives the same result).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "vt/utf8_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "vt/utf8.h"

HWY_BEFORE_NAMESPACE();
namespace halvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t FindEsc(const uint8_t* p, size_t n) {
  const hn::ScalableTag<uint8_t> d8;
  const size_t lanes = hn::Lanes(d8);
  const auto esc = hn::Set(d8, 0x1B);
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const intptr_t hit = hn::FindFirstTrue(d8, hn::Eq(hn::LoadU(d8, p + i), esc));
    if (hit >= 0) return i + static_cast<size_t>(hit);
  }
  for (; i < n; ++i)
    if (p[i] == 0x1B) return i;
  return n;
}

size_t DecodePrefix(const uint8_t* p, size_t n, uint32_t* out) {
  const hn::ScalableTag<uint8_t> d8;
  const hn::ScalableTag<int8_t> di8;
  const hn::ScalableTag<uint32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> dq;
  const size_t lanes = hn::Lanes(d8);
  const size_t lanes32 = hn::Lanes(d32);
  size_t written = 0;
  size_t i = 0;
  while (i < n) {
    if (i + lanes <= n) {
      const auto v = hn::LoadU(d8, p + i);
      if (hn::AllFalse(di8, hn::Lt(hn::BitCast(di8, v), hn::Zero(di8)))) {
        for (size_t k = 0; k < lanes; k += lanes32)
          hn::StoreU(hn::PromoteTo(d32, hn::LoadU(dq, p + i + k)), d32, out + written + k);
        written += lanes;
        i += lanes;
        continue;
      }
    }
    // One codepoint the scalar way, then back to whole vectors when possible.
    if (p[i] < 0x80) {
      out[written++] = p[i++];
    } else {
      i += vt::decode_one(p + i, n - i, out + written++);
    }
  }
  return written;
}

size_t DecodeUTF8UntilControlSeq(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  size_t end = FindEsc(p, n);
  if (end == n) end = vt::utf8_prefix_without_tail(p, n);
  *count = DecodePrefix(p, end, out);
  return end;
}

// Whole vectors of printable ASCII are widened at once; at the first other
// byte the widened vector is kept up to it and the scalar step takes over.
size_t DecodeText(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  const hn::ScalableTag<uint8_t> d8;
  const hn::ScalableTag<int8_t> di8;
  const hn::ScalableTag<uint32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> dq;
  const size_t lanes = hn::Lanes(d8);
  const size_t lanes32 = hn::Lanes(d32);
  const auto space = hn::Set(di8, 0x20);
  const auto del = hn::Set(di8, 0x7F);
  const size_t limit = vt::utf8_prefix_without_tail(p, n);
  size_t written = 0;
  size_t i = 0;
  while (i < limit) {
    while (i + lanes <= limit) {
      const auto v = hn::BitCast(di8, hn::LoadU(d8, p + i));
      // Signed: bytes from 0x80 count as below the space too.
      const auto stop = hn::Or(hn::Lt(v, space), hn::Eq(v, del));
      // `out` has room: written <= i, and i + lanes <= n.
      for (size_t k = 0; k < lanes; k += lanes32)
        hn::StoreU(hn::PromoteTo(d32, hn::LoadU(dq, p + i + k)), d32, out + written + k);
      const intptr_t first = hn::FindFirstTrue(di8, stop);
      if (first < 0) {
        written += lanes;
        i += lanes;
        continue;
      }
      written += static_cast<size_t>(first);
      i += static_cast<size_t>(first);
      break;
    }
    if (i >= limit || !vt::is_text_byte(p[i])) break;
    i += vt::decode_text_one(p + i, limit - i, out, written);
    // A run of non-ASCII text: stay scalar while it lasts.
    while (i < limit && p[i] >= 0x80) i += vt::decode_text_one(p + i, limit - i, out, written);
  }
  *count = written;
  return i;
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane {
HWY_EXPORT(DecodeUTF8UntilControlSeq);
HWY_EXPORT(DecodeText);

namespace vt {
size_t decode_text(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return HWY_DYNAMIC_DISPATCH(DecodeText)(p, n, out, count);
}
}  // namespace vt
}  // namespace halvane

extern "C" size_t halvane_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t n, uint32_t* out,
                                                              size_t* count) {
  return HWY_DYNAMIC_DISPATCH(halvane::DecodeUTF8UntilControlSeq)(input, n, out, count);
}

extern "C" int64_t halvane_hwy_detect_targets(void) { return hwy::SupportedTargets(); }
#endif
