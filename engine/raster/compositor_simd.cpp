// The integer operators and the 32-bit and 8-bit stride conversions, compiled
// once per vector target and chosen at run time. The formulas are the shared
// ones of int_ops-inl.h, so every target gives the scalar loop's bytes.
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here again for each further target, so the
// path must keep naming this very source.
#define HWY_TARGET_INCLUDE "raster/compositor_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "raster/compositor.h"

// From here to HWY_AFTER_NAMESPACE functions are compiled for the current target's instruction
// set. Code that uses vector types belongs between the two.
HWY_BEFORE_NAMESPACE();
namespace halvane::raster::compositor {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#include "raster/int_ops-inl.h"

using D16 = hn::CappedTag<uint16_t, kLanes>;

// The vector counterpart of the scalar arithmetic, fed to the same IntOps formulas. Additions,
// subtractions and products keep the low 16 bits of each lane, just as the scalar casts do.
struct VecMath {
  using V = hn::Vec<D16>;
  static V add(V x, V y) { return hn::Add(x, y); }
  static V sub(V x, V y) { return hn::Sub(x, y); }
  static V mul(V x, V y) { return hn::Mul(x, y); }
  // (x * 32897) >> 23: the high half of the product, shifted by 7 more.
  static V div255(V x) { return hn::ShiftRight<7>(hn::MulHigh(x, hn::Set(D16(), 32897))); }
  static V min(V x, V y) { return hn::Min(x, y); }
  static V max(V x, V y) { return hn::Max(x, y); }
  // Masks travel as ordinary vectors, all ones or zero per lane, so the shared formulas need only
  // one value type. MaskFromVec in select relies on that form.
  static V gt(V x, V y) { return hn::VecFromMask(D16(), hn::Gt(x, y)); }
  static V select(V mask, V yes, V no) { return hn::IfThenElse(hn::MaskFromVec(mask), yes, no); }
  static V set(int k) { return hn::Set(D16(), static_cast<uint16_t>(k)); }
  static V zero() { return hn::Zero(D16()); }
};

// Works through the planes in blocks of n lanes. The tag caps n at 16 and Highway's lane counts
// are powers of two, so the blocks end exactly at kLanes: two passes with 8 lanes, one with 16.
void run_operator_vec(const RGBA16Vec* dst, const RGBA16Vec* src, uint8_t op, RGBA16Vec* out) {
  const D16 d16;
  const size_t n = hn::Lanes(d16);
  for (size_t k = 0; k < kLanes; k += n) {
    VecMath::V d[4], s[4], o[4];
    for (int c = 0; c < 4; ++c) {
      d[c] = hn::LoadU(d16, dst->plane(c) + k);
      s[c] = hn::LoadU(d16, src->plane(c) + k);
    }
    IntOps<VecMath>::apply(static_cast<Operator>(op), d, s, o);
    for (int c = 0; c < 4; ++c) hn::StoreU(o[c], d16, out->plane(c) + k);
  }
}

// Byte positions of r, g, b, a within a word of each 32-bit format (the
// alpha of xrgb and rgb is forced to 255).
struct WordLayout {
  // Counted in bits, in the order r, g, b, a. The last entry goes unused when opaque is set.
  int shift[4];
  bool opaque;
};
// Has to match the scalar read_word and write_word, or the two paths would disagree on a format.
// Alpha must stay in the top byte, since words_to_lanes extracts it with a fixed shift of 24.
WordLayout layout_of(PixelFormat f) {
  switch (f) {
    case PixelFormat::argb: return {{16, 8, 0, 24}, false};
    case PixelFormat::xrgb: return {{16, 8, 0, 24}, true};
    case PixelFormat::rgb: return {{0, 8, 16, 24}, true};
    default: return {{0, 8, 16, 24}, false};
  }
}

// Reads all sixteen words, so the caller must supply that many.
void words_to_lanes(const uint32_t* words, PixelFormat f, RGBA16Vec* v) {
  const hn::CappedTag<uint32_t, kLanes> d32;
  const hn::Rebind<uint16_t, decltype(d32)> dh;
  const hn::RebindToSigned<decltype(d32)> di;  // demotion is from signed lanes
  const size_t n = hn::Lanes(d32);
  const WordLayout l = layout_of(f);
  const auto mask = hn::Set(d32, 0xFFu);
  for (size_t k = 0; k < kLanes; k += n) {
    const auto w = hn::LoadU(d32, words + k);
    for (int c = 0; c < 3; ++c) {
      const auto ch = hn::And(hn::ShiftRightSame(w, l.shift[c]), mask);
      // Values are at most 255 here, so viewing them as signed and narrowing them to 16 bits
      // changes nothing.
      hn::StoreU(hn::DemoteTo(dh, hn::BitCast(di, ch)), dh, v->plane(c) + k);
    }
    // The 0xFF mask doubles as the opaque alpha.
    const auto alpha = l.opaque ? mask : hn::ShiftRight<24>(w);
    hn::StoreU(hn::DemoteTo(dh, hn::BitCast(di, alpha)), dh, v->a + k);
  }
}

void lanes_to_words(const RGBA16Vec* v, PixelFormat f, uint32_t* words) {
  const hn::CappedTag<uint32_t, kLanes> d32;
  const hn::Rebind<uint16_t, decltype(d32)> dh;
  const size_t n = hn::Lanes(d32);
  const WordLayout l = layout_of(f);
  const auto mask = hn::Set(d32, 0xFFu);
  for (size_t k = 0; k < kLanes; k += n) {
    auto w = hn::Zero(d32);
    for (int c = 0; c < (l.opaque ? 3 : 4); ++c) {
      // Without the clamp, a lane such as 300 would spill into the next channel's bits.
      const auto ch = hn::Min(hn::PromoteTo(d32, hn::LoadU(dh, v->plane(c) + k)), mask);
      w = hn::Or(w, hn::ShiftLeftSame(ch, l.shift[c]));
    }
    hn::StoreU(w, d32, words + k);
  }
}

// The colour planes are stored as zeros too, because the output vector is meant to be fully
// written.
void bytes_to_lanes(const uint8_t* bytes, RGBA16Vec* v) {
  const hn::CappedTag<uint16_t, kLanes> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const size_t n = hn::Lanes(d16);
  for (size_t k = 0; k < kLanes; k += n) {
    hn::StoreU(hn::PromoteTo(d16, hn::LoadU(d8, bytes + k)), d16, v->a + k);
    hn::StoreU(hn::Zero(d16), d16, v->r + k);
    hn::StoreU(hn::Zero(d16), d16, v->g + k);
    hn::StoreU(hn::Zero(d16), d16, v->b + k);
  }
}

void lanes_to_bytes(const RGBA16Vec* v, uint8_t* bytes) {
  const hn::CappedTag<uint16_t, kLanes> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const size_t n = hn::Lanes(d16);
  const hn::RebindToSigned<decltype(d16)> di;
  const auto mask = hn::Set(d16, 0xFF);
  for (size_t k = 0; k < kLanes; k += n)
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, hn::Min(hn::LoadU(d16, v->a + k), mask))), d8, bytes + k);
}

// Full reads convert straight from the stride. Shorter ones go through a sixteen-entry buffer, so
// that no memory beyond the last requested pixel is read.
void from_stride_vec(const Stride* st, size_t offset, size_t count, RGBA16Vec* out) {
  if (is_word_format(st->format)) {
    if (count >= kLanes) {
      words_to_lanes(st->words() + offset, st->format, out);
      return;
    }
    uint32_t tmp[kLanes];
    // Only the first count entries are filled; the loop at the end clears the lanes made from the
    // others.
    std::memcpy(tmp, st->words() + offset, count * 4);
    words_to_lanes(tmp, st->format, out);
  } else if (st->format == PixelFormat::alpha8) {
    if (count >= kLanes) {
      bytes_to_lanes(st->bytes() + offset, out);
      return;
    }
    uint8_t tmp[kLanes] = {};
    std::memcpy(tmp, st->bytes() + offset, count);
    bytes_to_lanes(tmp, out);
  } else {
    *out = scalar::from_stride(*st, offset, count);
    return;
  }
  // Lanes past the count are transparent black.
  for (size_t i = count; i < kLanes; ++i) out->set_lane(i, RGBA16{});
}

// A short write converts all sixteen lanes into a buffer and copies only count of them, leaving
// the pixels after them untouched. With 5 argb pixels, 20 bytes are copied.
void to_stride_vec(const RGBA16Vec* v, const Stride* st, size_t offset, size_t count) {
  if (is_word_format(st->format)) {
    if (count >= kLanes) return lanes_to_words(v, st->format, st->words() + offset);
    uint32_t tmp[kLanes];
    lanes_to_words(v, st->format, tmp);
    std::memcpy(st->words() + offset, tmp, count * 4);
  } else if (st->format == PixelFormat::alpha8) {
    if (count >= kLanes) return lanes_to_bytes(v, st->bytes() + offset);
    uint8_t tmp[kLanes];
    lanes_to_bytes(v, tmp);
    std::memcpy(st->bytes() + offset, tmp, count);
  } else {
    // Pixels narrower than a byte have to be merged with their neighbours, which the scalar form
    // does one by one.
    scalar::to_stride(*v, *st, offset, count);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace halvane::raster::compositor
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvane::raster::compositor {
// Each export builds a table holding the function's version for every compiled target, from which
// HWY_DYNAMIC_DISPATCH picks one the processor supports. The surrounding HWY_ONCE block keeps the
// tables and the methods below from being defined again on each pass.
HWY_EXPORT(run_operator_vec);
HWY_EXPORT(from_stride_vec);
HWY_EXPORT(to_stride_vec);

// The operator crosses the dispatch as a plain byte and is cast back inside the vector function.
RGBA16Vec RGBA16Vec::run_operator(const RGBA16Vec& dst, const RGBA16Vec& src, Operator op) {
  RGBA16Vec out;
  HWY_DYNAMIC_DISPATCH(run_operator_vec)(&dst, &src, static_cast<uint8_t>(op), &out);
  return out;
}

RGBA16Vec RGBA16Vec::from_stride(const Stride& stride, size_t offset, size_t count) {
  RGBA16Vec out;
  // An empty read returns sixteen transparent lanes without touching the stride. A count above 16
  // acts as 16 in both the vector and the scalar path.
  if (count == 0) return out;
  HWY_DYNAMIC_DISPATCH(from_stride_vec)(&stride, offset, count, &out);
  return out;
}

void RGBA16Vec::to_stride(const Stride& stride, size_t offset, size_t count) const {
  // Nothing is written for an empty count, so the stride's memory is not touched at all.
  if (count == 0) return;
  HWY_DYNAMIC_DISPATCH(to_stride_vec)(this, &stride, offset, count);
}

}  // namespace halvane::raster::compositor
#endif
