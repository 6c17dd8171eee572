// Base64 decoding, compiled once per vector target and chosen at run time:
// sixteen alphabet characters at a time become twelve bytes; white space,
// padding and invalid input take the scalar state machine (so every target
// gives the same result).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "vt/base64_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "vt/base64.h"
#include "vt/utf8.h"

HWY_BEFORE_NAMESPACE();
namespace halvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Decodes 16 characters at `in` into 12 bytes at `out` (16 are written);
// returns the index of the first character outside the alphabet, or 16.
#if HWY_TARGET == HWY_SCALAR
// One lane: no blocks; every character takes the state machine.
size_t decode_block(const uint8_t*, uint8_t*) { return 0; }
#else
size_t decode_block(const uint8_t* in, uint8_t* out) {
  const hn::FixedTag<int8_t, 16> d;
  const hn::FixedTag<uint8_t, 16> du8;
  const hn::FixedTag<uint32_t, 4> d32;
  const auto c = hn::BitCast(d, hn::LoadU(du8, in));
  // Bytes from 0x80 are negative and fall in no range.
  auto in_range = [&](char lo, char hi) {
    return hn::And(hn::Gt(c, hn::Set(d, static_cast<int8_t>(lo - 1))),
                   hn::Lt(c, hn::Set(d, static_cast<int8_t>(hi + 1))));
  };
  const auto upper = in_range('A', 'Z');
  const auto lower = in_range('a', 'z');
  const auto digit = in_range('0', '9');
  const auto plus = hn::Eq(c, hn::Set(d, '+'));
  const auto slash = hn::Eq(c, hn::Set(d, '/'));
  const auto valid = hn::Or(hn::Or(hn::Or(upper, lower), digit), hn::Or(plus, slash));
  const intptr_t bad = hn::FindFirstTrue(d, hn::Not(valid));
  if (bad >= 0) return static_cast<size_t>(bad);
  // Offsets that take each range to its values 0-63.
  auto offset = hn::IfThenElseZero(upper, hn::Set(d, static_cast<int8_t>(-'A')));
  offset = hn::IfThenElse(lower, hn::Set(d, static_cast<int8_t>(26 - 'a')), offset);
  offset = hn::IfThenElse(digit, hn::Set(d, static_cast<int8_t>(52 - '0')), offset);
  offset = hn::IfThenElse(plus, hn::Set(d, static_cast<int8_t>(62 - '+')), offset);
  offset = hn::IfThenElse(slash, hn::Set(d, static_cast<int8_t>(63 - '/')), offset);
  const auto values = hn::BitCast(d32, hn::Add(c, offset));
  // Each 32-bit lane holds one group, first character in the low byte.
  const auto mask = hn::Set(d32, 0x3F);
  const auto group = hn::Or(
      hn::Or(hn::ShiftLeft<18>(hn::And(values, mask)), hn::ShiftLeft<12>(hn::And(hn::ShiftRight<8>(values), mask))),
      hn::Or(hn::ShiftLeft<6>(hn::And(hn::ShiftRight<16>(values), mask)), hn::ShiftRight<24>(values)));
  // The three bytes of each group, high first, packed to the front.
  alignas(16) static constexpr uint8_t kOrder[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0};
  const auto bytes = hn::TableLookupBytes(hn::BitCast(du8, group), hn::Load(du8, kOrder));
  hn::StoreU(bytes, du8, out);
  return 16;
}
#endif

ptrdiff_t base64_decode(const uint8_t* input, size_t n, uint8_t* out) {
  vt::Base64State s;
  size_t i = 0;
  while (i < n) {
    // Whole blocks only between groups; 32 characters left keep the 16-byte
    // store inside a buffer of the maximal length.
    if (s.pending == 0 && s.padding == 0 && i + 32 <= n) {
      const size_t good = decode_block(input + i, out + s.written);
      if (good == 16) {
        s.written += 12;
        i += 16;
        continue;
      }
      // Up to and through the first other character, one at a time.
      const size_t end = i + good + 1;
      for (; i < end; ++i)
        if (!vt::base64_step(s, input[i], out)) return -1;
      continue;
    }
    if (!vt::base64_step(s, input[i++], out)) return -1;
  }
  return vt::base64_finish(s, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane {
HWY_EXPORT(base64_decode);
}  // namespace halvane

extern "C" ptrdiff_t halvane_simd_base64_decode(const uint8_t* input, size_t n, uint8_t* out) {
  return HWY_DYNAMIC_DISPATCH(halvane::base64_decode)(input, n, out);
}
#endif
