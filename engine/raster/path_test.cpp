/*
 * Checks how drawing calls on a Context become path nodes, and how its source is prepared for
 * painting. The tests work on a small 4-bit alpha surface from a shared fixture and mostly inspect
 * the stored nodes rather than pixels. Only the dither test fills a shape and reads a pixel back.
 * Some tests build a second fixture in order to start again from an empty path.
 */
#include "raster/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::raster {
namespace {

using Kind = PathNode::Kind;

// The surface is declared first because the context is initialised from it, and the destructor
// releases them in the opposite order.
struct Fixture {
  Surface s = *Surface::init(heap_allocator(), PixelFormat::alpha4, 8, 8);
  Context c = Context::init(heap_allocator(), s);
  ~Fixture() {
    c.deinit();
    s.deinit(heap_allocator());
  }
};

// Reduces a path to its node kinds, so a test can compare its structure without its coordinates.
std::vector<Kind> kinds(const Path& p) {
  std::vector<Kind> out;
  for (const auto& n : p.nodes) out.push_back(n.kind);
  return out;
}

TEST(Context, Defaults) {
  Fixture f;
  EXPECT_EQ(f.c.line_width, 2.0);
  EXPECT_EQ(f.c.miter_limit, 10.0);
  EXPECT_EQ(f.c.tolerance, 0.1);
  EXPECT_EQ(f.c.path.tolerance, 0.1);
  EXPECT_EQ(f.c.anti_aliasing, AntiAliasMode::default_);
  EXPECT_EQ(f.c.op, Operator::src_over);
  EXPECT_EQ(f.c.precision, Precision::integer);
  EXPECT_EQ(f.c.fill_rule, FillRule::non_zero);
  EXPECT_EQ(f.c.line_cap, CapMode::butt);
  EXPECT_EQ(f.c.line_join, JoinMode::miter);
  EXPECT_TRUE(f.c.dashes.empty());
  EXPECT_EQ(f.c.pattern.pixel.value, 0xFF000000u);
  EXPECT_EQ(f.c.pattern.pixel.format, PixelFormat::rgba);
}

TEST(Context, PathBuilding) {
  Fixture f;
  // On an empty path a curve is an error, while closing does nothing and succeeds.
  EXPECT_EQ(f.c.curve_to(1, 1, 2, 2, 3, 3), Error::NoCurrentPoint);
  EXPECT_EQ(f.c.close_path(), Error::None);
  EXPECT_TRUE(f.c.path.nodes.empty());
  ASSERT_EQ(f.c.line_to(1, 1), Error::None);
  ASSERT_EQ(f.c.move_to(1, 1), Error::None);
  ASSERT_EQ(f.c.move_to(2, 1), Error::None);
  ASSERT_EQ(f.c.line_to(3, 3), Error::None);
  ASSERT_EQ(f.c.close_path(), Error::None);
  // The first line_to had no current point and became a move_to, and the move_to repeating (1, 1)
  // added no node. Closing appends a move_to back to the subpath's start, (2, 1).
  EXPECT_EQ(kinds(f.c.path), (std::vector<Kind>{Kind::move_to, Kind::move_to, Kind::line_to, Kind::close_path,
                                                Kind::move_to}));
  EXPECT_EQ(f.c.path.nodes.back().p1, (Point{2, 1}));
}

TEST(Context, PointsAreClampedTransformedAndRefusedWhenNotFinite) {
  Fixture f;
  ASSERT_EQ(f.c.move_to(1e9, -1e9), Error::None);
  // The limits are those of a signed 24-bit integer, -2^23 and 2^23 - 1.
  EXPECT_EQ(f.c.path.nodes[0].p1, (Point{8388607, -8388608}));
  f.c.set_transformation({1, 0, 0, 1, 3, 2});
  ASSERT_EQ(f.c.move_to(0, 0), Error::None);
  EXPECT_EQ(f.c.path.nodes[1].p1, (Point{3, 2}));
  const size_t before = f.c.path.nodes.size();
  EXPECT_EQ(f.c.line_to(NAN, 1), Error::InvalidState);
  EXPECT_EQ(f.c.move_to(INFINITY, 1), Error::InvalidState);
  EXPECT_EQ(f.c.curve_to(1, 1, 2, 2, -INFINITY, 3), Error::InvalidState);
  EXPECT_EQ(f.c.arc(0, 0, INFINITY, 0, 1), Error::InvalidState);
  // Refused calls must leave no partial nodes behind.
  EXPECT_EQ(f.c.path.nodes.size(), before);
}

TEST(Context, FullCircleIsFourCurves) {
  Fixture f;
  ASSERT_EQ(f.c.arc(0, 0, 10, 0, 2 * M_PI), Error::None);
  EXPECT_EQ(kinds(f.c.path),
            (std::vector<Kind>{Kind::move_to, Kind::curve_to, Kind::curve_to, Kind::curve_to, Kind::curve_to}));
  const Point end = f.c.path.nodes.back().p3;
  EXPECT_NEAR(end.x, 10, 1e-9);
  EXPECT_NEAR(end.y, 0, 1e-9);
  // The curves stay within the tolerance of the circle at their midpoints.
  for (size_t i = 1; i < f.c.path.nodes.size(); ++i) {
    const Point a = f.c.path.nodes[i - 1].end();
    const auto& n = f.c.path.nodes[i];
    // A cubic at t = 1/2 is (p0 + 3p1 + 3p2 + p3) / 8. The start p0 is the previous node's end,
    // since a node does not store it.
    const double mx = (a.x + 3 * n.p1.x + 3 * n.p2.x + n.p3.x) / 8, my = (a.y + 3 * n.p1.y + 3 * n.p2.y + n.p3.y) / 8;
    EXPECT_NEAR(std::hypot(mx, my), 10, 0.1);
  }
}

TEST(Context, ArcEdgeCases) {
  Fixture f;
  ASSERT_EQ(f.c.arc(0, 0, 5, 1, 1), Error::None);
  EXPECT_EQ(kinds(f.c.path), (std::vector<Kind>{Kind::move_to}));
  // A NaN angle is ignored rather than refused, and the count stays at the single move_to from the
  // empty sweep above.
  ASSERT_EQ(f.c.arc(0, 0, 5, NAN, 1), Error::None);
  EXPECT_EQ(f.c.path.nodes.size(), 1u);
  // An end below the start goes forward to the same angle, as cairo_arc
  // draws it: from 0 to -pi/2 is three quarters of a turn, ending at (0, -5).
  Fixture g;
  ASSERT_EQ(g.c.arc(0, 0, 5, 0, -M_PI / 2), Error::None);
  const Point end = g.c.path.nodes.back().p3;
  EXPECT_NEAR(end.x, 0, 1e-9);
  EXPECT_NEAR(end.y, -5, 1e-9);
  EXPECT_LE(g.c.path.nodes.size(), 4u);  // a move and a few curves
  // A sweep of millions of turns backwards is bounded too.
  Fixture h;
  ASSERT_EQ(h.c.arc(0, 0, 5, 0, -1e12), Error::None);
  EXPECT_LT(h.c.path.nodes.size(), 10u);
}

TEST(Context, SetSourceInvertsTheTransformation) {
  Fixture f;
  gradient::Gradient g = gradient::Gradient::linear({0, 0}, {1, 0});
  f.c.set_transformation({2, 0, 0, 4, 6, 8});
  f.c.set_source(Pattern::of_gradient(&g));
  // The matrix maps x to 2x + 6 and y to 4y + 8, so its inverse is 0.5x - 3 and 0.25y - 2. It is
  // written into the caller's gradient, which the pattern only points to.
  EXPECT_EQ(g.transformation, (Transformation{0.5, 0, 0, 0.25, -3, -2}));
  EXPECT_EQ(f.c.pattern.kind, Pattern::Kind::gradient);
  Fixture h;
  gradient::Gradient g2 = gradient::Gradient::linear({0, 0}, {1, 0});
  // A zero x scale has no inverse, so the source falls back to a solid one and the gradient is
  // left unchanged.
  h.c.set_transformation({0, 0, 0, 1, 0, 0});
  h.c.set_source(Pattern::of_gradient(&g2));
  EXPECT_EQ(h.c.pattern.kind, Pattern::Kind::solid);
  EXPECT_TRUE(g2.transformation.is_identity());
}

TEST(Context, DitherWrapsTheSourceAtTheTargetDepth) {
  Fixture f;
  f.c.dither = Dither::Type::bayer;
  const Pattern p = f.c.prepared_source();
  EXPECT_EQ(p.kind, Pattern::Kind::dither);
  EXPECT_EQ(p.dither.scale, 4);
  EXPECT_EQ(p.dither.source.kind, Dither::Source::Kind::pixel);
  ASSERT_EQ(f.c.move_to(1, 1), Error::None);
  ASSERT_EQ(f.c.line_to(6, 1), Error::None);
  ASSERT_EQ(f.c.line_to(6, 6), Error::None);
  ASSERT_EQ(f.c.close_path(), Error::None);
  ASSERT_EQ(f.c.fill(), Error::None);
  // The dither wraps a copy made for the fill, so the context's own source stays solid.
  EXPECT_EQ(f.c.pattern.kind, Pattern::Kind::solid);
  // Pixel (5, 2) lies wholly inside the triangle, so the opaque source gives the largest 4-bit
  // value.
  EXPECT_EQ(f.s.get_pixel(5, 2).value, 15u);
}

}  // namespace
}  // namespace halvane::raster
