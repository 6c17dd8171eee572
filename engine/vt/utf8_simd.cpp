// The block UTF-8 decoder, compiled once per vector target and chosen at run
// time: vector search for ESC, vector widening of ASCII runs, the shared
// scalar step for everything else (so every target gives the same result).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "vt/utf8_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <array>
#include <atomic>
#include <cstring>

#include "vt/utf8.h"

#ifndef HALVANE_UTF8_FRONT_LANES
#define HALVANE_UTF8_FRONT_LANES
namespace halvane::utf8_tables {
// For each mask of 8 lanes, the lanes it keeps in order, then the others.
constexpr std::array<std::array<uint8_t, 8>, 256> kFrontLanes = [] {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if (mask >> lane & 1) table[mask][k++] = static_cast<uint8_t>(lane);
    for (unsigned lane = 0; lane < 8; ++lane)
      if (!(mask >> lane & 1)) table[mask][k++] = static_cast<uint8_t>(lane);
  }
  return table;
}();
}  // namespace halvane::utf8_tables
#endif

HWY_BEFORE_NAMESPACE();
namespace halvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The lanes of `v` that `keep` marks, moved to the front in order. On 4 and
// 8 lanes without a compress instruction this reads a table of its own: the
// library's version builds its index table on the stack at every call.
template <class D, class V, class M>
HWY_INLINE V keep_to_front(D d, V v, M keep) {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
  static_assert(sizeof(hn::TFromD<D>) == 4);
  uint8_t bits[8] = {};
  hn::StoreMaskBits(d, keep, bits);
  const hn::RebindToSigned<D> di;
  const hn::Rebind<uint8_t, decltype(di)> d8;
  const auto lanes = hn::PromoteTo(di, hn::LoadU(d8, utf8_tables::kFrontLanes[bits[0]].data()));
  return hn::TableLookupLanes(v, hn::IndicesFromVec(d, lanes));
#else
  (void)d;
  return hn::Compress(v, keep);
#endif
}

size_t find_esc(const uint8_t* p, size_t n) {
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

size_t decode_prefix(const uint8_t* p, size_t n, uint32_t* out) {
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

size_t decode_utf8_until_control_seq(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  size_t end = find_esc(p, n);
  if (end == n) end = vt::utf8_prefix_without_tail(p, n);
  *count = decode_prefix(p, end, out);
  return end;
}

// One step over the Lanes(d32) bytes from p[i] when they are printable
// ASCII and well-formed sequences: writes their printable codepoints (C1 left
// out) to `out` and returns the bytes used, which take in the continuation
// bytes of a sequence that starts in the step; 0 when anything else is there
// (the scalar step then takes the bytes). Needs i >= 3 and
// i + Lanes(d32) + 3 <= n; `out` has room for Lanes(d32) codepoints.
size_t decode_mixed_step(const uint8_t* p, size_t i, uint32_t* out, size_t* produced) {
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> dq;
  const size_t lanes = hn::Lanes(d);
  const auto load = [&](size_t at) { return hn::PromoteTo(d, hn::LoadU(dq, p + at)); };
  const auto in_range = [&](const auto& v, int lo, int hi) {
    return hn::And(hn::Gt(v, hn::Set(d, lo - 1)), hn::Lt(v, hn::Set(d, hi + 1)));
  };
  const auto is_cont = [&](const auto& v) { return hn::Eq(hn::And(v, hn::Set(d, 0xC0)), hn::Set(d, 0x80)); };
  const auto low6 = [&](const auto& v) { return hn::And(v, hn::Set(d, 0x3F)); };
  const auto b = load(i), next1 = load(i + 1), next2 = load(i + 2), next3 = load(i + 3);
  const auto cont = is_cont(b);
  const auto lead2 = in_range(b, 0xC2, 0xDF);
  const auto lead3 = in_range(b, 0xE0, 0xEF);
  const auto lead4 = in_range(b, 0xF0, 0xF4);
  const auto lead3or4 = hn::Or(lead3, lead4);
  const auto lead = hn::Or(lead2, lead3or4);
  const auto text = hn::Or(hn::Or(in_range(b, 0x20, 0x7E), cont), lead);
  // Every sequence complete.
  const auto sequence_ok = hn::And(hn::And(hn::Or(hn::Not(lead), is_cont(next1)), hn::Or(hn::Not(lead3or4), is_cont(next2))),
                                   hn::Or(hn::Not(lead4), is_cont(next3)));
  const auto cp2 = hn::Or(hn::ShiftLeft<6>(hn::And(b, hn::Set(d, 0x1F))), low6(next1));
  const auto cp3 = hn::Or(hn::Or(hn::ShiftLeft<12>(hn::And(b, hn::Set(d, 0x0F))), hn::ShiftLeft<6>(low6(next1))),
                          low6(next2));
  const auto cp4 = hn::Or(hn::Or(hn::ShiftLeft<18>(hn::And(b, hn::Set(d, 0x07))), hn::ShiftLeft<12>(low6(next1))),
                          hn::Or(hn::ShiftLeft<6>(low6(next2)), low6(next3)));
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  const auto cp3_ok = hn::Or(hn::Not(lead3), hn::And(hn::Gt(cp3, hn::Set(d, 0x7FF)), hn::Not(in_range(cp3, 0xD800, 0xDFFF))));
  const auto cp4_ok = hn::Or(hn::Not(lead4), in_range(cp4, 0x10000, 0x10FFFF));
  // A continuation byte exactly where one of the three bytes before asks
  // for one, counting only bytes of the step: what lies before it has been
  // decoded already, maybe as an invalid sequence.
  const auto lane = hn::Iota(d, 0);
  const auto wanted = hn::Or(
      hn::Or(hn::And(in_range(load(i - 1), 0xC2, 0xF4), hn::Gt(lane, hn::Set(d, 0))),
             hn::And(in_range(load(i - 2), 0xE0, 0xF4), hn::Gt(lane, hn::Set(d, 1)))),
      hn::And(in_range(load(i - 3), 0xF0, 0xF4), hn::Gt(lane, hn::Set(d, 2))));
  const auto cont_where_wanted = hn::Eq(hn::VecFromMask(d, cont), hn::VecFromMask(d, wanted));
  const auto ok = hn::And(hn::And(text, sequence_ok), hn::And(hn::And(cp3_ok, cp4_ok), cont_where_wanted));
  if (!hn::AllTrue(d, ok)) return 0;
  const auto cp = hn::IfThenElse(lead4, cp4, hn::IfThenElse(lead3, cp3, hn::IfThenElse(lead2, cp2, b)));
  const auto keep = hn::Not(hn::Or(cont, in_range(cp, 0x80, 0x9F)));
  // Compress in a register and store whole: the compressing store to memory
  // is slow on some processors.
  hn::StoreU(keep_to_front(d, cp, keep), d, reinterpret_cast<int32_t*>(out));
  *produced = hn::CountTrue(d, keep);
  // Continuation bytes past the step that belong to its last sequences.
  size_t spill = 0;
  for (size_t back = 1; back <= 3; ++back) {
    const uint8_t lead_byte = p[i + lanes - back];
    if (lead_byte < 0xC0) continue;
    const size_t length = lead_byte >= 0xF0 ? 4 : lead_byte >= 0xE0 ? 3 : 2;
    if (length > back) spill = length - back;
    break;
  }
  return lanes + spill;
}

// One window of Lanes(u8) bytes from p[i] of printable ASCII and
// well-formed sequences, none of them a C1 codepoint: checked once in byte
// lanes, then decoded a quarter at a time in codepoint lanes, every lane as
// if a sequence began there, keeping the lanes where one does. Stops before
// a control byte and before a sequence the window cuts. Returns the bytes
// used and writes the codepoints; 0 when anything else is there (the other
// steps take it). Needs i >= 3, i + Lanes(u8) + 3 <= n and room for
// Lanes(u8) codepoints at `out`.
size_t decode_mixed_window(const uint8_t* p, size_t i, uint32_t* out, size_t* produced) {
  const hn::ScalableTag<uint8_t> d8;
  const size_t lanes = hn::Lanes(d8);
  const auto v = hn::LoadU(d8, p + i);
  const auto in_range = [&](const auto& x, uint8_t lo, uint8_t hi) {
    return hn::Lt(hn::Sub(x, hn::Set(d8, lo)), hn::Set(d8, static_cast<uint8_t>(hi - lo + 1)));
  };
  const auto prev1 = hn::LoadU(d8, p + i - 1);
  const auto prev2 = hn::LoadU(d8, p + i - 2);
  const auto prev3 = hn::LoadU(d8, p + i - 3);
  const auto lane = hn::Iota(d8, 0);
  // A continuation byte exactly where a lead byte of the window asks for one.
  const auto wanted = hn::Or(hn::Or(hn::And(in_range(prev1, 0xC2, 0xF4), hn::Gt(lane, hn::Zero(d8))),
                                    hn::And(in_range(prev2, 0xE0, 0xF4), hn::Gt(lane, hn::Set(d8, 1)))),
                             hn::And(in_range(prev3, 0xF0, 0xF4), hn::Gt(lane, hn::Set(d8, 2))));
  const auto cont = in_range(v, 0x80, 0xBF);
  const auto control = hn::Or(hn::Lt(v, hn::Set(d8, 0x20)), hn::Eq(v, hn::Set(d8, 0x7F)));
  const auto byte_ok = hn::Or(hn::Or(in_range(v, 0x20, 0x7E), cont), in_range(v, 0xC2, 0xF4));
  // Overlong and surrogate forms, past U+10FFFF, and C1 codepoints (C2 80-9F).
  const auto second_bad = hn::Or(
      hn::Or(hn::And(hn::Eq(prev1, hn::Set(d8, 0xE0)), hn::Lt(v, hn::Set(d8, 0xA0))),
             hn::And(hn::Eq(prev1, hn::Set(d8, 0xED)), hn::Gt(v, hn::Set(d8, 0x9F)))),
      hn::Or(hn::Or(hn::And(hn::Eq(prev1, hn::Set(d8, 0xF0)), hn::Lt(v, hn::Set(d8, 0x90))),
                    hn::And(hn::Eq(prev1, hn::Set(d8, 0xF4)), hn::Gt(v, hn::Set(d8, 0x8F)))),
             hn::And(hn::Eq(prev1, hn::Set(d8, 0xC2)), hn::Lt(v, hn::Set(d8, 0xA0)))));
  const auto bad = hn::Or(hn::Or(hn::Not(byte_ok), second_bad),
                          hn::Not(hn::Eq(hn::VecFromMask(d8, cont), hn::VecFromMask(d8, wanted))));
  const intptr_t first_control = hn::FindFirstTrue(d8, control);
  size_t used;
  if (first_control >= 0) {
    used = static_cast<size_t>(first_control);
    // Before the control byte all well, and no sequence cut by it.
    if (used == 0 || !hn::AllFalse(d8, hn::And(hn::FirstN(d8, used), bad)) ||
        p[i + used - 1] >= 0xC0 || (used >= 2 && p[i + used - 2] >= 0xE0) || (used >= 3 && p[i + used - 3] >= 0xF0))
      return 0;
  } else {
    if (!hn::AllFalse(d8, bad)) return 0;
    used = lanes;
    // A sequence the window's end cuts waits for the next window.
    for (size_t back = 1; back <= 3; ++back) {
      const uint8_t b = p[i + lanes - back];
      if (b < 0x80) break;
      if (b < 0xC0) continue;
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (length > back) used = lanes - back;
      break;
    }
  }
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> dq;
  const size_t lanes32 = hn::Lanes(d);
  size_t written = 0;
  for (size_t at = 0; at < used; at += lanes32) {
    const auto load = [&](size_t k) { return hn::BitCast(d, hn::PromoteTo(hn::RebindToUnsigned<decltype(d)>(), hn::LoadU(dq, p + i + at + k))); };
    const auto b0 = load(0);
    const auto c1 = hn::And(load(1), hn::Set(d, 0x3F));
    const auto c2 = hn::And(load(2), hn::Set(d, 0x3F));
    const auto c3 = hn::And(load(3), hn::Set(d, 0x3F));
    const auto cp2 = hn::Or(hn::ShiftLeft<6>(hn::And(b0, hn::Set(d, 0x1F))), c1);
    const auto cp3 = hn::Or(hn::ShiftLeft<12>(hn::And(b0, hn::Set(d, 0x0F))), hn::Or(hn::ShiftLeft<6>(c1), c2));
    const auto cp4 = hn::Or(hn::Or(hn::ShiftLeft<18>(hn::And(b0, hn::Set(d, 0x07))), hn::ShiftLeft<12>(c1)),
                            hn::Or(hn::ShiftLeft<6>(c2), c3));
    const auto cp = hn::IfThenElse(hn::Lt(b0, hn::Set(d, 0x80)), b0,
                                   hn::IfThenElse(hn::Lt(b0, hn::Set(d, 0xE0)), cp2,
                                                  hn::IfThenElse(hn::Lt(b0, hn::Set(d, 0xF0)), cp3, cp4)));
    const auto lead = hn::Not(hn::Eq(hn::And(b0, hn::Set(d, 0xC0)), hn::Set(d, 0x80)));
    const auto keep = hn::And(lead, hn::FirstN(d, used - at));
    // Compress in a register and store whole: the compressing store to
    // memory is slow on some processors.
    hn::StoreU(keep_to_front(d, cp, keep), d, reinterpret_cast<int32_t*>(out + written));
    written += hn::CountTrue(d, keep);
  }
  *produced = written;
  return used;
}

// Bytes 0x20-0x7E from p before the first other byte (n when all are).
size_t printable_ascii_length(const uint8_t* p, size_t n) {
  const hn::ScalableTag<int8_t> d;
  const size_t lanes = hn::Lanes(d);
  const auto space = hn::Set(d, 0x20);
  const auto del = hn::Set(d, 0x7F);
  // Signed: bytes from 0x80 count as below the space too.
  const auto first_stop = [&](size_t at) {
    const auto v = hn::LoadU(d, reinterpret_cast<const int8_t*>(p + at));
    return hn::FindFirstTrue(d, hn::Or(hn::Lt(v, space), hn::Eq(v, del)));
  };
  if (n < lanes) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const size_t k = vt::printable_ascii_prefix8(p + i);
      if (k < 8) return i + k;
    }
    while (i < n && vt::is_text_byte(p[i]) && p[i] < 0x80) ++i;
    return i;
  }
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const intptr_t hit = first_stop(i);
    if (hit >= 0) return i + static_cast<size_t>(hit);
  }
  if (i == n) return n;
  // The rest in one vector that ends at n (its first bytes are known good).
  const intptr_t hit = first_stop(n - lanes);
  return hit >= 0 ? n - lanes + static_cast<size_t>(hit) : n;
}

// Whole vectors of printable ASCII are widened at once; at the first other
// byte the widened part up to it is kept and mixed text takes over, until a
// stretch of ASCII makes ASCII vectors worth trying again.
size_t decode_text(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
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
      const intptr_t first = hn::FindFirstTrue(di8, hn::Or(hn::Lt(v, space), hn::Eq(v, del)));
      const size_t good = first < 0 ? lanes : static_cast<size_t>(first);
      // `out` has room for whole vectors: written <= i, and i + lanes <= n.
      for (size_t k = 0; k < good; k += lanes32)
        hn::StoreU(hn::PromoteTo(d32, hn::LoadU(dq, p + i + k)), d32, out + written + k);
      written += good;
      i += good;
      if (good < lanes) break;
    }
    // Mixed text: whole steps while they go, the scalar way through a step's
    // bytes where one does not; back to ASCII vectors after an ASCII step.
    while (i < limit) {
      if (p[i] < 0x80 && !vt::is_text_byte(p[i])) {
        *count = written;
        return i;
      }
      if (lanes32 >= 4 && i + lanes + 3 <= n && i + lanes <= limit) {
        size_t produced = 0;
        size_t used;
        if (i >= 3) {
          used = decode_mixed_window(p, i, out + written, &produced);
        } else {
          // Text often turns non-ASCII right at the start: the window then
          // reads a copy behind three bytes that ask for nothing (what lies
          // before i is decoded and whole).
          uint8_t copy[3 + HWY_MAX_BYTES + 3] = {};
          std::memcpy(copy + 3, p + i, lanes + 3);
          used = decode_mixed_window(copy, 3, out + written, &produced);
        }
        if (used > 0) {
          i += used;
          written += produced;
          if (produced == used) break;  // one codepoint per byte: all ASCII
          continue;
        }
      }
      if (lanes32 >= 4 && i >= 3 && i + lanes32 + 3 <= limit) {
        size_t produced = 0;
        const size_t used = decode_mixed_step(p, i, out + written, &produced);
        if (used > 0) {
          i += used;
          written += produced;
          if (produced == used) break;  // one codepoint per byte: all ASCII
          continue;
        }
      }
      const size_t end = i + (lanes32 < 4 ? 1 : lanes32);
      while (i < end && i < limit) {
        if (p[i] < 0x80) {
          if (!vt::is_text_byte(p[i])) {
            *count = written;
            return i;
          }
          out[written++] = p[i++];
        } else {
          i += vt::decode_text_one(p + i, limit - i, out, written);
        }
      }
    }
  }
  *count = written;
  return i;
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane {
HWY_EXPORT(decode_utf8_until_control_seq);
HWY_EXPORT(decode_text);
HWY_EXPORT(printable_ascii_length);

namespace vt {
size_t decode_text_vector(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return HWY_DYNAMIC_DISPATCH(decode_text)(p, n, out, count);
}
namespace {
// Chosen on the first call (constant-initialized, so right even for calls
// from other files' constructors).
size_t choose_text_decoder(const uint8_t* p, size_t n, uint32_t* out, size_t* count);
std::atomic<TextDecoder> chosen_text_decoder{choose_text_decoder};
size_t choose_text_decoder(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  const TextDecoder chosen = avx512_text_decoder_usable() ? decode_text_avx512
                             : avx2_text_decoder_usable() ? decode_text_avx2
                                                          : decode_text_vector;
  chosen_text_decoder.store(chosen, std::memory_order_relaxed);
  return chosen(p, n, out, count);
}
}  // namespace
size_t decode_text(const uint8_t* p, size_t n, uint32_t* out, size_t* count) {
  return chosen_text_decoder.load(std::memory_order_relaxed)(p, n, out, count);
}
size_t decode_lines(const uint8_t* p, size_t n, uint32_t* out, size_t* count, LineEnd* ends, size_t* end_count) {
  const TextDecoder chosen = chosen_text_decoder.load(std::memory_order_relaxed);
  if (chosen == decode_text_avx512) return decode_lines_avx512(p, n, out, count, ends, end_count);
  if (chosen == decode_text_avx2) return decode_lines_avx2(p, n, out, count, ends, end_count);
  return decode_lines_with(decode_text, p, n, out, count, ends, end_count);
}
size_t printable_ascii_length_vector(const uint8_t* p, size_t n) {
  return HWY_DYNAMIC_DISPATCH(printable_ascii_length)(p, n);
}
namespace {
using AsciiScan = size_t (*)(const uint8_t*, size_t);
size_t choose_ascii_scan(const uint8_t* p, size_t n);
std::atomic<AsciiScan> chosen_ascii_scan{choose_ascii_scan};
size_t choose_ascii_scan(const uint8_t* p, size_t n) {
  const AsciiScan chosen = avx512_text_decoder_usable() ? printable_ascii_length_avx512 : printable_ascii_length_vector;
  chosen_ascii_scan.store(chosen, std::memory_order_relaxed);
  return chosen(p, n);
}
}  // namespace
size_t printable_ascii_length(const uint8_t* p, size_t n) {
  return chosen_ascii_scan.load(std::memory_order_relaxed)(p, n);
}
bool use_avx2_text_paths() {
  if (!avx2_text_decoder_usable() || !(hwy::SupportedTargets() & HWY_AVX2)) return false;
  hwy::SetSupportedTargetsForTest(HWY_AVX2);
  chosen_text_decoder.store(decode_text_avx2, std::memory_order_relaxed);
  chosen_ascii_scan.store(printable_ascii_length_vector, std::memory_order_relaxed);
  return true;
}
}  // namespace vt
}  // namespace halvane

extern "C" size_t halvane_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t n, uint32_t* out,
                                                              size_t* count) {
  return HWY_DYNAMIC_DISPATCH(halvane::decode_utf8_until_control_seq)(input, n, out, count);
}

extern "C" int64_t halvane_hwy_detect_targets(void) { return hwy::SupportedTargets(); }
#endif
