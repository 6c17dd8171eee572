// The source of a fill or stroke, and the settings handed to them.
#pragma once

#include <cstdint>
#include <span>

#include "raster/compositor.h"
#include "raster/dither.h"
#include "raster/gradient.h"
#include "raster/transformation.h"

namespace halvane::raster {

// kind selects which of the other members applies, and the factories leave the rest at their
// defaults. Copies of a gradient pattern share one Gradient, so it must outlive them all, and a
// change made through one is seen by the others.
struct Pattern {
  enum class Kind : uint8_t { solid, gradient, dither };
  Kind kind = Kind::solid;
  Pixel pixel{0xFF000000u, PixelFormat::rgba};  // opaque black
  gradient::Gradient* gradient = nullptr;       // borrowed
  Dither dither;

  // kind needs no setting here because a default Pattern is already solid.
  static Pattern solid(Pixel p) {
    Pattern pat;
    pat.pixel = p;
    return pat;
  }
  static Pattern of_gradient(gradient::Gradient* g) {
    Pattern pat;
    pat.kind = Kind::gradient;
    pat.gradient = g;
    return pat;
  }
  static Pattern of_dither(const Dither& d) {
    Pattern pat;
    pat.kind = Kind::dither;
    pat.dither = d;
    return pat;
  }
};

enum class AntiAliasMode : uint8_t { none, default_, multisample, supersample };
enum class FillRule : uint8_t { non_zero, even_odd };
enum class CapMode : uint8_t { butt, round, square };
enum class JoinMode : uint8_t { miter, round, bevel };
using compositor::Operator;
using compositor::Precision;

struct FillOptions {
  double tolerance = 0.1;
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  FillRule fill_rule = FillRule::non_zero;
  Operator op = Operator::src_over;
  Precision precision = Precision::integer;
};

struct StrokeOptions {
  // A view that does not own its values, so the caller's array must stay alive until the stroke
  // has finished.
  std::span<const double> dashes;
  double dash_offset = 0;
  double line_width = 2.0;
  double miter_limit = 10.0;
  double tolerance = 0.1;
  Transformation transformation;
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  CapMode line_cap = CapMode::butt;
  JoinMode line_join = JoinMode::miter;
  Operator op = Operator::src_over;
  Precision precision = Precision::integer;
  // Off by default, so a caller has to ask for one-pixel lines explicitly.
  bool hairline = false;
};

}  // namespace halvane::raster
