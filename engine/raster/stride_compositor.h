// One compositing job over a run of destination pixels: a short chain of
// operations read and combined sixteen pixels at a time, written once.
#pragma once

#include <cstdint>
#include <span>

#include "raster/compositor.h"
#include "raster/dither.h"
#include "raster/gradient.h"

namespace halvane::raster::compositor {

struct StrideCompositor {
  struct Operand {
    enum class Kind : uint8_t { none, dither, gradient, pixel, stride };
    Kind kind = Kind::none;
    Dither dither;
    const gradient::Gradient* gradient = nullptr;
    int32_t x = 0, y = 0;  // of the run's first pixel, for dither and gradient
    Pixel pixel;
    Stride stride;

    static Operand none() { return {}; }
    static Operand of_pixel(Pixel p) {
      Operand o;
      o.kind = Kind::pixel;
      o.pixel = p;
      return o;
    }
    static Operand of_stride(Stride s) {
      Operand o;
      o.kind = Kind::stride;
      o.stride = s;
      return o;
    }
    static Operand of_gradient(const gradient::Gradient* g, int32_t x, int32_t y) {
      Operand o;
      o.kind = Kind::gradient;
      o.gradient = g;
      o.x = x, o.y = y;
      return o;
    }
    static Operand of_dither(const Dither& d, int32_t x, int32_t y) {
      Operand o;
      o.kind = Kind::dither;
      o.dither = d;
      o.x = x, o.y = y;
      return o;
    }
  };

  struct Operation {
    Operator op = Operator::src_over;
    Operand dst;
    Operand src;
  };

  // The caller keeps: at least one operation, a first source that is not
  // `none`, every stride operand at least as long as the destination.
  static void run(const Stride& dst, std::span<const Operation> operations, Precision precision);
  // The same with the scalar conversions and operators, for checking the vector ones.
  static void run_scalar(const Stride& dst, std::span<const Operation> operations, Precision precision);
};

// The precision a caller passes for an operator: float for the seven that need it.
inline Precision precision_for(Operator op, Precision requested) {
  return needs_float(op) ? Precision::floating : requested;
}

}  // namespace halvane::raster::compositor
