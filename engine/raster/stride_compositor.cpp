/*
 * Runs a chain of blend operations over a row of pixels, one chunk of kLanes at a time. Each
 * operand is loaded into lanes, the operator combines them, and the result becomes the default
 * source of the next operation; only the last result is written to the destination. The kernel
 * type selects vector or scalar loads, stores and integer operators, while the chunk loop and
 * operand rules are shared, so both entry points follow the same path.
 */
#include "raster/stride_compositor.h"

namespace halvane::raster::compositor {

namespace {

struct VectorKernels {
  static RGBA16Vec from(const Stride& s, size_t o, size_t n) { return RGBA16Vec::from_stride(s, o, n); }
  static void to(const RGBA16Vec& v, const Stride& s, size_t o, size_t n) { v.to_stride(s, o, n); }
  static RGBA16Vec op(const RGBA16Vec& d, const RGBA16Vec& s, Operator o) { return RGBA16Vec::run_operator(d, s, o); }
};

struct ScalarKernels {
  static RGBA16Vec from(const Stride& s, size_t o, size_t n) { return scalar::from_stride(s, o, n); }
  static void to(const RGBA16Vec& v, const Stride& s, size_t o, size_t n) { scalar::to_stride(v, s, o, n); }
  static RGBA16Vec op(const RGBA16Vec& d, const RGBA16Vec& s, Operator o) { return scalar::run_operator(d, s, o); }
};

using Float = RGBAFloat::Vector;
using Operand = StrideCompositor::Operand;

// Needed because the float gradient and dither colours arrive with alpha not yet multiplied in,
// while the operators work on premultiplied lanes.
void premultiply(Float& v) {
  for (size_t i = 0; i < kLanes; ++i) v.r[i] *= v.a[i], v.g[i] *= v.a[i], v.b[i] *= v.a[i];
}

template <class K>
RGBA16Vec int_operand(const Operand& o, const Stride& dst, const RGBA16Vec& previous, size_t offset, size_t count,
                      bool as_dst) {
  using Kind = StrideCompositor::Operand::Kind;
  switch (o.kind) {
    // An unset operand depends on its side: a destination reads the pixels already in dst, a
    // source takes the previous operation's result.
    case Kind::none: return as_dst ? K::from(dst, offset, count) : previous;
    case Kind::pixel: {
      RGBA16Vec v;
      const RGBA16 p = read_pixel(o.pixel);
      for (size_t i = 0; i < count; ++i) v.set_lane(i, p);
      return v;
    }
    case Kind::stride: return K::from(o.stride, offset, count);
    case Kind::gradient:
      if (o.gradient == nullptr) return RGBA16Vec{};
      // The gradient call takes the offset as its own argument, while the dither call below has it
      // added to x; adding it in both places would shift later chunks.
      return gradient_to_rgba16(*o.gradient, o.x, o.y, static_cast<int32_t>(offset), count);
    case Kind::dither:
      // The encoder multiplies by alpha itself: a colour of 0.5 at alpha 0.5 comes out as 64, so
      // no separate premultiply step is used here.
      return color_vector::encode(
          color_vector::from_dither_vec(o.dither, o.x + static_cast<int32_t>(offset), o.y, count));
  }
  return RGBA16Vec{};
}

template <class K>
Float float_operand(const Operand& o, const Stride& dst, const Float& previous, size_t offset, size_t count,
                    bool as_dst) {
  using Kind = StrideCompositor::Operand::Kind;
  switch (o.kind) {
    case Kind::none: return as_dst ? Float::from_int(K::from(dst, offset, count)) : previous;
    case Kind::pixel: {
      RGBA16Vec v;
      const RGBA16 p = read_pixel(o.pixel);
      for (size_t i = 0; i < count; ++i) v.set_lane(i, p);
      return Float::from_int(v);
    }
    case Kind::stride: return Float::from_int(K::from(o.stride, offset, count));
    case Kind::gradient: {
      if (o.gradient == nullptr) return Float{};
      Float v = gradient_to_float(*o.gradient, o.x, o.y, static_cast<int32_t>(offset), count);
      premultiply(v);
      return v;
    }
    case Kind::dither: {
      Float v = color_vector::from_dither_vec(o.dither, o.x + static_cast<int32_t>(offset), o.y, count);
      premultiply(v);
      return v;
    }
  }
  return Float{};
}

template <class K>
void run_with(const Stride& dst, std::span<const StrideCompositor::Operation> ops, Precision precision) {
  const size_t n = dst.len;
  // Without operations there is no result, and the store below would overwrite dst with a default
  // vector.
  if (n == 0 || ops.empty()) return;
  for (size_t offset = 0; offset < n; offset += kLanes) {
    // The last chunk may be short: with 16 lanes, 37 pixels run as 16, 16 and 5.
    const size_t count = n - offset < kLanes ? n - offset : kLanes;
    if (precision == Precision::integer) {
      RGBA16Vec previous;
      for (const auto& op : ops) {
        const RGBA16Vec s = int_operand<K>(op.src, dst, previous, offset, count, false);
        // dst is not stored until the chain ends, so every operation that reads it here sees the
        // original pixels.
        const RGBA16Vec d = int_operand<K>(op.dst, dst, previous, offset, count, true);
        previous = K::op(d, s, op.op);
      }
      K::to(previous, dst, offset, count);
    } else {
      Float previous;
      for (const auto& op : ops) {
        const Float s = float_operand<K>(op.src, dst, previous, offset, count, false);
        const Float d = float_operand<K>(op.dst, dst, previous, offset, count, true);
        // The float operator is common to both kernels, so in this precision they differ only in
        // loads and stores.
        previous = Float::run_operator(d, s, op.op);
      }
      // Results stay in float through the whole chain and return to integers once, here.
      K::to(previous.to_int(), dst, offset, count);
    }
  }
}

}  // namespace

void StrideCompositor::run(const Stride& dst, std::span<const Operation> operations, Precision precision) {
  run_with<VectorKernels>(dst, operations, precision);
}

void StrideCompositor::run_scalar(const Stride& dst, std::span<const Operation> operations, Precision precision) {
  run_with<ScalarKernels>(dst, operations, precision);
}

}  // namespace halvane::raster::compositor
