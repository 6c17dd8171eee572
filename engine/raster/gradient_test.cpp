/*
 * Tests the gradient steps apart and then together: pixel to offset for the three kinds, offset to
 * stop pair, and pair to lanes. The last test composites whole gradients onto a surface and
 * compares them with pycairo's render, and is skipped where pycairo cannot be used. Expected
 * offsets allow for sampling at pixel centres, half a pixel in from the integer coordinates.
 */
#include "raster/gradient.h"

#include <gtest/gtest.h>

#include <cmath>

#include "raster/stride_compositor.h"
#include "raster/testing/cairo_reference.h"

namespace halvane::raster::gradient {
namespace {

TEST(Gradient, LinearOffsets) {
  const Gradient g = Gradient::linear({0, 0}, {10, 0});
  // The centre of pixel 0 lies at 0.5, and 0.5 / 10 = 0.05.
  EXPECT_FLOAT_EQ(g.get_offset(0, 0), 0.05f);
  EXPECT_FLOAT_EQ(g.get_offset(9, 0), 0.95f);
  // Moving at right angles to the axis does not change the offset.
  EXPECT_FLOAT_EQ(g.get_offset(9, 7), 0.95f);
  EXPECT_EQ(g.get_offset(-5, 3), 0.0f);
  EXPECT_EQ(g.get_offset(20, 0), 1.0f);
  // With start and end equal there is no direction to measure along, hence -1.
  EXPECT_EQ(Gradient::linear({3, 3}, {3, 3}).get_offset(1, 1), -1.0f);
}

TEST(Gradient, RadialOffsets) {
  const Gradient g = Gradient::radial({0, 0}, 0, {0, 0}, 10);
  // The pixel centre (3.5, 0.5) is sqrt(12.25 + 0.25) from the centre, over a radius of 10.
  EXPECT_NEAR(g.get_offset(3, 0), std::sqrt(12.5) / 10, 1e-6);
  EXPECT_EQ(g.get_offset(30, 0), 1.0f);
  // Identical circles make both a and b zero, so no t can be found.
  EXPECT_EQ(Gradient::radial({0, 0}, 5, {0, 0}, 5).get_offset(2, 2), -1.0f);
  // Both radii are zero, so no circle has any extent, even though the centres differ.
  EXPECT_EQ(Gradient::radial({0, 0}, 0, {4, 0}, 0).get_offset(2, 2), -1.0f);
}

TEST(Gradient, ConicOffsetsGrowClockwise) {
  // A centre at (0.5, 0.5) is the middle of pixel (0, 0), which puts its four neighbours exactly
  // on the axes. With y pointing down, the pixel below is a quarter turn clockwise.
  const Gradient g = Gradient::conic({0.5, 0.5}, 0);
  EXPECT_NEAR(g.get_offset(1, 0), 0.0, 1e-7);
  EXPECT_NEAR(g.get_offset(0, 1), 0.25, 1e-7);
  EXPECT_NEAR(g.get_offset(-1, 0), 0.5, 1e-7);
  EXPECT_NEAR(g.get_offset(0, -1), 0.75, 1e-7);
  EXPECT_NEAR(Gradient::conic({0.5, 0.5}, M_PI / 2).get_offset(0, 1), 0.0, 1e-7);
}

TEST(StopList, SearchFindsThePairAndFraction) {
  const color::Color red = color::Color::init(color::Color::Spec::rgb(1, 0, 0));
  const color::Color blue = color::Color::init(color::Color::Spec::rgb(0, 0, 1));
  StopList two;
  two.add(0.2f, red);
  two.add(0.8f, blue);
  struct Case {
    float x;
    // Between the stops 0.5 gives 0.3 / 0.6. Before the first, 0.1 gives 0.1 / 0.2 with red twice.
    // After the last the fraction is the distance past it, and 1.7 is first capped to 1, giving
    // 0.2.
    float c0_red, c1_red, t;
  } cases[] = {{0.5f, 1, 0, 0.5f}, {0.1f, 1, 1, 0.5f}, {0.9f, 0, 0, 0.1f}, {1.7f, 0, 0, 0.2f}};
  for (const auto& c : cases) {
    const StopPair p = two.search(c.x);
    EXPECT_EQ(p.c0.c0, c.c0_red) << c.x;
    EXPECT_EQ(p.c1.c0, c.c1_red) << c.x;
    EXPECT_NEAR(p.t, c.t, 1e-6) << c.x;
  }
  const StopPair none = two.search(-1);
  EXPECT_EQ(none.c0.alpha + none.c1.alpha + none.t, 0.0f);

  StopList one;
  one.add(0.5f, red);
  // With a single stop the fraction is the signed distance from it, negative on the near side;
  // both colours are that stop's.
  EXPECT_NEAR(one.search(0.2f).t, -0.3f, 1e-6);
  EXPECT_NEAR(one.search(0.9f).t, 0.4f, 1e-6);

  StopList hard;
  // The second colour component records the order of insertion, 0 to 3, so the checks below can
  // tell the two stops at 0.5 apart.
  for (float o : {0.0f, 0.5f, 0.5f, 1.0f}) hard.add(o, color::Color{o, static_cast<float>(hard.stops.size()), 0, 1});
  const StopPair at = hard.search(0.5f);
  // At the hard edge itself the later stop is already in force.
  EXPECT_EQ(at.c0.c1, 2.0f);
  EXPECT_EQ(at.t, 0.0f);
  // Just before the edge the pair is stop 0 and the first of the two at 0.5: 0.4 / 0.5 = 0.8.
  EXPECT_EQ(hard.search(0.4f).c0.c1, 0.0f);
  EXPECT_NEAR(hard.search(0.4f).t, 0.8f, 1e-6);
  EXPECT_EQ(hard.search(0.6f).c0.c1, 2.0f);
  EXPECT_NEAR(hard.search(0.6f).t, 0.2f, 1e-6);
}

TEST(Gradient, FromGradientLeavesUnusedLanesTransparent) {
  Gradient g = Gradient::linear({0, 0}, {10, 0});
  g.stops.add(0, color::Color::init(color::Color::Spec::rgb(1, 1, 1)));
  const auto v = compositor::gradient_to_rgba16(g, 0, 0, 0, 3);
  // A single white stop colours the three requested lanes whatever their offset.
  EXPECT_EQ(v.a[2], 255);
  for (size_t i = 3; i < 16; ++i) EXPECT_EQ(v.lane(i), compositor::RGBA16{});
}

// Our gradient composited with `src` onto a transparent surface, beside
// pycairo's render of the same gradient. The 8-bit values are taken as they
// are by both (no colour management), so linear-space interpolation is what
// cairo computes. Tolerance 2: cairo interpolates in 16 bits and rounds its
// own way.
struct Scene {
  // The same gradient twice: for our code and as the JSON command for cairo. The two must be
  // changed together.
  const char* name;
  Gradient gradient;
  std::string cairo;
  int tolerance;
};

TEST(Gradient, MatchesPycairoRenders) {
  if (std::string why; !testing::cairo_available(&why)) GTEST_SKIP() << why;
  const int w = 64, h = 48;
  auto rgb = [](float r, float g, float b, float a) { return color::Color::init(color::Color::Spec::rgba(r, g, b, a)); };
  std::vector<Scene> scenes;
  {
    Gradient g = Gradient::linear({4, 0}, {60, 20});
    g.stops.add(0, rgb(1, 0, 0, 1));
    g.stops.add(0.4f, rgb(0.2f, 0.9f, 0.1f, 1));
    g.stops.add(1, rgb(0, 0, 1, 1));
    scenes.push_back({"linear", g,
                      R"(["pattern", ["linear", [4, 0, 60, 20], [[0, 1, 0, 0, 1], [0.4, 0.2, 0.9, 0.1, 1], [1, 0, 0, 1, 1]]]])",
                      2});
  }
  {
    // The centres are about 5.7 apart and the radii differ by 20, so the small circle lies inside
    // the large one and the gradient covers the whole surface.
    Gradient g = Gradient::radial({30, 24}, 2, {34, 20}, 22);
    g.stops.add(0, rgb(1, 1, 0, 1));
    g.stops.add(1, rgb(0, 0.5f, 1, 1));
    scenes.push_back({"radial", g,
                      R"(["pattern", ["radial", [30, 24, 2, 34, 20, 22], [[0, 1, 1, 0, 1], [1, 0, 0.5, 1, 1]]]])", 2});
  }
  {
    // Inner circle off to the side: a cone, with pixels outside it transparent.
    Gradient g = Gradient::radial({10, 24}, 4, {40, 24}, 12);
    // Centres 30 apart with radii differing by 8 give a = 900 - 64 = 836. Pixels whose
    // discriminant is negative lie outside the cone and stay transparent.
    g.stops.add(0, rgb(1, 0, 1, 1));
    g.stops.add(1, rgb(0, 1, 0, 1));
    scenes.push_back({"radial cone", g,
                      R"(["pattern", ["radial", [10, 24, 4, 40, 24, 12], [[0, 1, 0, 1, 1], [1, 0, 1, 0, 1]]]])", 2});
  }
  // Only opaque stops: cairo mixes translucent stops as straight colours,
  // where ours mixes them premultiplied (see the interpolation tests).
  for (Scene& scene : scenes) {
    Surface s = *Surface::init(heap_allocator(), PixelFormat::argb, w, h);
    for (int y = 0; y < h; ++y) {
      // Rows are composited one at a time. The operand starts at device position (0, y), so the
      // gradient is sampled at the same pixels the stride covers.
      const compositor::StrideCompositor::Operation op[] = {
          {compositor::Operator::src, compositor::StrideCompositor::Operand::none(),
           compositor::StrideCompositor::Operand::of_gradient(&scene.gradient, 0, y)}};
      compositor::StrideCompositor::run(s.get_stride(0, y, w), op, compositor::Precision::integer);
    }
    // The closing paint command fills the whole picture with the pattern, to match the full rows
    // written above.
    const std::string json = "{\"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
                             ", \"ops\": [" + scene.cairo + ", [\"paint\"]]}";
    std::string error;
    const auto reference = testing::cairo_render(json, w, h, &error);
    ASSERT_FALSE(reference.empty()) << error;
    const auto diff = testing::compare_argb(s.words(), reference, scene.tolerance);
    EXPECT_EQ(diff.over, 0u) << scene.name << ": worst channel difference " << diff.worst;
    s.deinit(heap_allocator());
  }
}

}  // namespace
}  // namespace halvane::raster::gradient
