/*
 * Checks stroking at two levels. The first tests call the geometry helpers directly with numbers
 * that can be worked out by hand; the later ones stroke small surfaces through the painter and
 * compare pixels, with anti-aliasing off where the picture must be exact. Canvas owns the surface
 * for the length of a test, and crisp supplies the options most picture tests start from. A final
 * fuzz test sends random paths and settings through a Context and asks only that it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "raster/painter.h"
#include "raster/stroke_geometry.h"
#include "raster/stroke_plotter.h"
#include "raster/testing/alpha_art.h"

namespace halvane::raster {
namespace {

using namespace tess;
using testing::art;

TEST(Slope, CompareTable) {
  // The table covers both turning directions, parallel slopes of different length, opposite slopes
  // in both orders, zero slopes on either side, and a difference of 1e-17 that must vanish below
  // the epsilon.
  struct Case {
    Slope a, b;
    int expected;
  } cases[] = {{{1, 0}, {0, 1}, -1}, {{0, 1}, {1, 0}, 1},   {{1, 0}, {2, 0}, 0},  {{1, 0}, {-1, 0}, -1},
               {{-1, 0}, {1, 0}, 1}, {{0, 1}, {0, -1}, -1}, {{0, 0}, {0, 0}, 0},  {{0, 0}, {1, 0}, 1},
               {{1, 0}, {0, 0}, -1}, {{1, 1e-17}, {1, 0}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(compare(c.a, c.b), c.expected) << c.a.dx << "," << c.a.dy << " vs " << c.b.dx << "," << c.b.dy;
}

TEST(Pen, VertexCounts) {
  // Worked through for a few rows: width 4 has radius 2, and 2π / acos(0.95) is 19.8, so 20. Width
  // 8 gives 29, made even as 30, and width 2 at tolerance 0.001 gives 141, made 142. At width 0.2
  // the tolerance equals the radius, which means four vertices; at 0.04 it exceeds four times the
  // radius, which leaves one.
  struct Case {
    double width, tolerance;
    size_t vertices;
  } cases[] = {{2, 0.1, 14}, {1, 0.1, 10}, {4, 0.1, 20}, {8, 0.1, 30}, {0.2, 0.1, 4}, {0.04, 0.1, 1}, {2, 0.001, 142}};
  for (const auto& c : cases)
    EXPECT_EQ(Pen::init({}, c.width, c.tolerance).vertices.size(), c.vertices) << c.width << " " << c.tolerance;
  // A single vertex is its own neighbour on both sides, so its edge slopes are zero.
  const Pen one = Pen::init({}, 0.04, 0.1);
  EXPECT_EQ(one.vertices[0].slope_in.dx, 0);
  EXPECT_EQ(one.vertices[0].slope_out.dy, 0);
  const Pen p = Pen::init({}, 2, 0.1);
  EXPECT_EQ(p.vertices[0].point, (Point{1, 0}));
  // The angles are negated for this reflection and then mirrored back, so vertex 1 still has a
  // positive y, as in the plain pen.
  const Pen flipped = Pen::init({1, 0, 0, -1, 0, 0}, 2, 0.1);
  EXPECT_GT(flipped.vertices[1].point.y, 0);  // runs the other way round, seen through the flip
  // A pen of absurd width is capped, not allocated by the billion.
  EXPECT_EQ(Pen::init({}, 1e9, 0.001).vertices.size(), Pen::kMaxVertices);
}

TEST(Face, CornersIntersectionAndSquareCap) {
  const Face f = Face::init({0, 0}, {10, 0}, {1, 0}, {}, 2);
  EXPECT_EQ(f.p0_plus, (Point{0, 1}));
  EXPECT_EQ(f.p0_minus, (Point{0, -1}));
  EXPECT_EQ(f.p1_plus, (Point{10, 1}));
  EXPECT_EQ(f.p1_minus, (Point{10, -1}));
  std::vector<Point> pts;
  // The square cap moves both end corners half a width along the line, from x = 10 to x = 11. With
  // minus_first false it begins at the plus corner.
  cap(f, [&](Point p) { pts.push_back(p); }, CapMode::square, false, nullptr);
  EXPECT_EQ(pts, (std::vector<Point>{{10, 1}, {11, 1}, {11, -1}, {10, -1}}));
  const Face g = Face::init({10, 0}, {10, 10}, {0, 1}, {}, 2);
  // The minus sides are the lines y = -1 and x = 11, which cross at (11, -1), the outside of this
  // corner.
  EXPECT_EQ(intersect(f, g, true), (Point{11, -1}));
  // Only x is doubled, so the horizontal line keeps its half width of 1 while the vertical one
  // below gets 2.
  const Transformation scale{2, 0, 0, 1, 0, 0};
  const Face h = Face::init({0, 0}, {10, 0}, {1, 0}, scale, 2);
  EXPECT_EQ(h.p0_plus, (Point{0, 1}));
  const Face v = Face::init({0, 0}, {0, 10}, {0, 1}, scale, 2);
  EXPECT_EQ(v.p0_plus, (Point{-2, 0}));
}

TEST(Pen, IteratorAndRoundCap) {
  const Pen pen = Pen::init({}, 2, 0.1);
  ASSERT_EQ(pen.vertices.size(), 14u);
  // Turns each visited vertex into its index by its distance from the start of the array, which
  // works because walk passes references into the pen's own vertices.
  auto visited = [&](Pen::Iterator it) {
    std::vector<size_t> out;
    pen.walk(it, [&](const PenVertex& v) { out.push_back(static_cast<size_t>(&v - pen.vertices.data())); });
    return out;
  };
  // The vertices are about 25.7 degrees apart, so 12 and 13 lie at -51 and -26 degrees, on the arc
  // from the minus corner at -90 to the outgoing one at 0. Vertex 0 is the stop and is not
  // visited.
  const auto cw = pen.vertex_iterator_for({1, 0}, {0, 1}, true);
  EXPECT_EQ(cw.index, 12u);
  EXPECT_EQ(cw.stop, 0u);
  EXPECT_EQ(visited(cw), (std::vector<size_t>{12, 13}));
  // The other way, the arc starts on the plus side and runs down through the indices. Vertex 4 at
  // about 103 degrees is included, and the walk wraps from 0 to the stop at 13.
  const auto ccw = pen.vertex_iterator_for({1, 0}, {0, -1}, false);
  EXPECT_EQ(ccw.index, 4u);
  EXPECT_EQ(ccw.stop, 13u);
  EXPECT_EQ(visited(ccw), (std::vector<size_t>{4, 3, 2, 1, 0}));

  const Face f = Face::init({0, 0}, {10, 0}, {1, 0}, {}, 2);
  auto cap_points = [&](bool minus_first) {
    std::vector<Point> pts;
    cap(f, [&](Point p) { pts.push_back(p); }, CapMode::round, minus_first, &pen);
    return pts;
  };
  auto at = [&](size_t k) { return Point{10 + pen.vertices[k].point.x, pen.vertices[k].point.y}; };
  // The two directions do not visit mirrored sets of vertices: six between the corners when the
  // minus side comes first, nine when the plus side does. A change to the strictness of the
  // comparisons in the searches can show up here.
  std::vector<Point> expected{{10, -1}};
  for (size_t k : {12, 13, 0, 1, 2, 3}) expected.push_back(at(k));
  expected.push_back({10, 1});
  EXPECT_EQ(cap_points(true), expected);
  expected = {{10, 1}};
  for (size_t k : {4, 3, 2, 1, 0, 13, 12, 11, 10}) expected.push_back(at(k));
  expected.push_back({10, -1});
  EXPECT_EQ(cap_points(false), expected);
}

struct Canvas {
  Surface s;
  // Unwraps the result of init without a check, so the sizes given must be valid. The destructor
  // hands the surface back to the same allocator.
  Canvas(int w, int h, PixelFormat f = PixelFormat::alpha8) : s(*Surface::init(heap_allocator(), f, w, h)) {}
  ~Canvas() { s.deinit(heap_allocator()); }
};

const Pattern kWhite = Pattern::solid({255, PixelFormat::alpha8});

Error stroke(Surface& s, const std::vector<PathNode>& nodes, StrokeOptions o) {
  return painter::stroke(heap_allocator(), s, kWhite, nodes, o);
}

StrokeOptions crisp(double width, CapMode cap = CapMode::butt, JoinMode join = JoinMode::miter) {
  StrokeOptions o;
  // Without anti-aliasing the expected pictures need no partial values.
  o.anti_aliasing = AntiAliasMode::none;
  o.line_width = width;
  o.line_cap = cap;
  o.line_join = join;
  return o;
}

TEST(Stroke, ButtAndSquareCaps) {
  // Half a width on each side of y = 3 covers rows 2 and 3. The butt line fills columns 2 to 7,
  // and the square caps add one column at each end.
  const std::vector<PathNode> line = {PathNode::move({2, 3}), PathNode::line({8, 3})};
  Canvas butt(10, 6), square(10, 6);
  ASSERT_EQ(stroke(butt.s, line, crisp(2)), Error::None);
  ASSERT_EQ(stroke(square.s, line, crisp(2, CapMode::square)), Error::None);
  EXPECT_EQ(art(butt.s),
            "..........\n"
            "..........\n"
            "..######..\n"
            "..######..\n"
            "..........\n"
            "..........\n");
  EXPECT_EQ(art(square.s),
            "..........\n"
            "..........\n"
            ".########.\n"
            ".########.\n"
            "..........\n"
            "..........\n");
}

TEST(Stroke, MiterAndBevelCorners) {
  // At width 4 the miter reaches (10, 0). The bevel cuts from (8, 0) to (10, 2), and the centre of
  // pixel (9, 0), at (9.5, 0.5), lies outside that cut.
  const std::vector<PathNode> corner = {PathNode::move({2, 2}), PathNode::line({8, 2}), PathNode::line({8, 8})};
  Canvas miter(11, 11), bevel(11, 11);
  ASSERT_EQ(stroke(miter.s, corner, crisp(4)), Error::None);
  ASSERT_EQ(stroke(bevel.s, corner, crisp(4, CapMode::butt, JoinMode::bevel)), Error::None);
  EXPECT_EQ(miter.s.get_pixel(9, 0).value, 255u);  // the miter's corner
  EXPECT_EQ(bevel.s.get_pixel(9, 0).value, 0u);    // cut off by the bevel
  EXPECT_GT(testing::coverage(miter.s), testing::coverage(bevel.s));
}

TEST(Stroke, ThinLinesIgnoreRoundSettingsAndDegenerateRunsDrawNothing) {
  Canvas c(10, 10);
  // Closing straight after a move leaves one point, which only a round cap turns into a dot; the
  // trailing move adds a sub-path that draws nothing.
  const std::vector<PathNode> dot = {PathNode::move({5, 5}), PathNode::close(), PathNode::move({5, 5})};
  ASSERT_EQ(stroke(c.s, dot, crisp(4)), Error::None);
  EXPECT_EQ(testing::coverage(c.s), 0u);
  // At this width the round cap is expected to have no effect, while the same path at width 4
  // below draws a dot of radius 2. The canvas can be reused because it is still empty.
  ASSERT_EQ(stroke(c.s, dot, crisp(1.5, CapMode::round)), Error::None);
  EXPECT_EQ(testing::coverage(c.s), 0u);
  ASSERT_EQ(stroke(c.s, dot, crisp(4, CapMode::round)), Error::None);
  EXPECT_EQ(art(c.s),
            "..........\n"
            "..........\n"
            "..........\n"
            "....##....\n"
            "...####...\n"
            "...####...\n"
            "....##....\n"
            "..........\n"
            "..........\n"
            "..........\n");
  // The close ends the sub-path and leaves no current point, so the line after it must be refused.
  const std::vector<PathNode> after_close = {PathNode::move({1, 1}), PathNode::line({5, 1}), PathNode::close(),
                                             PathNode::line({5, 5})};
  EXPECT_EQ(stroke(c.s, after_close, crisp(2)), Error::InvalidState);
  // The determinant of this matrix is 0, so it has no inverse to bring directions back into user
  // space. The error is expected even for an empty path.
  EXPECT_EQ(stroke(c.s, {}, StrokeOptions{.dashes = {}, .transformation = {0, 0, 0, 1, 0, 0}}), Error::InvalidMatrix);
}

TEST(Stroke, ClosedSquareIsABand) {
  Canvas c(12, 12);
  // The outer contour runs from 1 to 11 and the inner one from 3 to 9, which leaves a hole in
  // columns and rows 3 to 8.
  const std::vector<PathNode> square = {PathNode::move({2, 2}),  PathNode::line({10, 2}), PathNode::line({10, 10}),
                                        PathNode::line({2, 10}), PathNode::close(),       PathNode::move({2, 2})};
  ASSERT_EQ(stroke(c.s, square, crisp(2)), Error::None);
  EXPECT_EQ(art(c.s),
            "............\n"
            ".##########.\n"
            ".##########.\n"
            ".##......##.\n"
            ".##......##.\n"
            ".##......##.\n"
            ".##......##.\n"
            ".##......##.\n"
            ".##......##.\n"
            ".##########.\n"
            ".##########.\n"
            "............\n");
}

TEST(Dash, StartPositions) {
  const double d[] = {2, 3};
  struct Case {
    double offset;
    size_t index;
    double remaining;
    // Offset 3 passes the first entry by 1 and leaves 2 of the gap. Offset -1 steps back into the
    // gap with 1 left. Offset 2 falls on a boundary and stays on the finished dash with 0 left
    // instead of moving on.
    bool on;
  } cases[] = {{0, 0, 2, true}, {3, 1, 2, false}, {-1, 1, 1, false}, {2, 0, 0, true}};
  for (const auto& c : cases) {
    DashState s;
    s.dashes = d;
    s.offset = c.offset;
    s.start();
    EXPECT_EQ(s.index, c.index) << c.offset;
    EXPECT_EQ(s.remaining, c.remaining) << c.offset;
    EXPECT_EQ(s.on, c.on) << c.offset;
  }
}

TEST(Dash, DashesAlongALine) {
  const std::vector<PathNode> line = {PathNode::move({0, 2}), PathNode::line({20, 2})};
  // The pattern repeats every 5 units, so the dashes begin at columns 0, 5, 10 and 15 and are 3
  // wide.
  const double dashes[] = {3, 2};
  StrokeOptions o = crisp(2);
  o.dashes = dashes;
  Canvas c(20, 4);
  ASSERT_EQ(stroke(c.s, line, o), Error::None);
  EXPECT_EQ(art(c.s),
            "....................\n"
            "###..###..###..###..\n"
            "###..###..###..###..\n"
            "....................\n");
  // Round dots from zero-length dashes; none with butt caps.
  const double dots[] = {0, 5};
  StrokeOptions r = crisp(2, CapMode::round);
  r.dashes = dots;
  Canvas d(20, 4), e(20, 4);
  ASSERT_EQ(stroke(d.s, line, r), Error::None);
  EXPECT_GT(testing::coverage(d.s), 0u);
  // A butt cap adds no length, so a dash of length zero has no area to fill.
  r.line_cap = CapMode::butt;
  ASSERT_EQ(stroke(e.s, line, r), Error::None);
  EXPECT_EQ(testing::coverage(e.s), 0u);
}

TEST(Dash, ClosedSquareMergesTheLastDashWithTheFirst) {
  const std::vector<PathNode> square = {PathNode::move({5, 5}),   PathNode::line({15, 5}), PathNode::line({15, 15}),
                                        PathNode::line({5, 15}),  PathNode::close(),       PathNode::move({5, 5})};
  // Perimeter 40; dashes (8, 4): the last dash runs from 36 over the start
  // into the first one (0 to 8).
  const double merged[] = {8, 4};
  StrokeOptions o = crisp(2);
  o.dashes = merged;
  Canvas c(20, 20);
  ASSERT_EQ(stroke(c.s, square, o), Error::None);
  // The start corner is turned with a miter: its outer corner pixel is in.
  EXPECT_EQ(c.s.get_pixel(4, 4).value, 255u);
  // The gap from 32 to 36 along the path: the left side from y = 13 to 9.
  EXPECT_EQ(c.s.get_pixel(4, 11).value, 0u);
  // This pixel lies about 37.5 along the path, past the gap and inside the dash that runs on over
  // the start.
  EXPECT_EQ(c.s.get_pixel(4, 7).value, 255u);
  // With a period of 10, the stretch from 35 to 40 is a gap. The first dash then starts with a
  // butt end at x = 5, so the pixel outside the corner stays empty.
  const double apart[] = {5, 5};
  o.dashes = apart;
  Canvas d(20, 20);
  ASSERT_EQ(stroke(d.s, square, o), Error::None);
  EXPECT_EQ(d.s.get_pixel(4, 4).value, 0u);  // the last dash before the start is off: no corner there
}

TEST(Hairline, SpansAndBresenham) {
  Canvas c(10, 10);
  StrokeOptions o = crisp(1);
  o.hairline = true;
  // The ends round to columns 0 and 6 and the row to 3; both end pixels are drawn, hence seven.
  ASSERT_EQ(stroke(c.s, {PathNode::move({0.4, 2.6}), PathNode::line({5.5, 2.6})}, o), Error::None);
  EXPECT_EQ(testing::coverage(c.s), 7u * 255);
  EXPECT_EQ(c.s.get_pixel(6, 3).value, 255u);
  Canvas v(8, 8);
  // Rows above the surface are cut off, leaving rows 0 to 3.
  ASSERT_EQ(stroke(v.s, {PathNode::move({2, -5}), PathNode::line({2, 3})}, o), Error::None);
  EXPECT_EQ(testing::coverage(v.s), 4u * 255);
  Canvas b(6, 4);
  // Six columns over three rows make two pixels per row.
  ASSERT_EQ(stroke(b.s, {PathNode::move({0, 0}), PathNode::line({5, 2})}, o), Error::None);
  EXPECT_EQ(art(b.s),
            "##....\n"
            "..##..\n"
            "....##\n"
            "......\n");
}

TEST(Hairline, WuLines) {
  StrokeOptions o;
  o.hairline = true;
  Canvas c(6, 3);
  ASSERT_EQ(stroke(c.s, {PathNode::move({0, 0}), PathNode::line({4, 1})}, o), Error::None);
  // The line falls a quarter of a pixel per column, so 64 more moves from row 0 to row 1 at each
  // step, and the two rows add up to 255 in every column.
  const uint32_t row0[] = {255, 191, 127, 63, 0}, row1[] = {0, 64, 128, 192, 255};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(c.s.get_pixel(x, 0).value, row0[x]) << x;
    EXPECT_EQ(c.s.get_pixel(x, 1).value, row1[x]) << x;
  }
  Canvas diagonal(5, 5);
  ASSERT_EQ(stroke(diagonal.s, {PathNode::move({0, 0}), PathNode::line({4, 4})}, o), Error::None);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(diagonal.s.get_pixel(k, k).value, 255u) << k;
  // An exact diagonal passes through the pixels themselves, so nothing may spill onto the
  // neighbours.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(diagonal.s.get_pixel(k, k - 1).value, 0u) << k;
  // With dashes in device pixels.
  const double dashes[] = {2, 2};
  o.dashes = dashes;
  o.anti_aliasing = AntiAliasMode::none;
  Canvas d(12, 1);
  ASSERT_EQ(stroke(d.s, {PathNode::move({0, 0}), PathNode::line({10, 0})}, o), Error::None);
  EXPECT_EQ(art(d.s), "###.###.###.\n");
}

TEST(Hairline, FarOutsideIsCulledQuickly) {
  Canvas c(10, 10);
  StrokeOptions o;
  o.hairline = true;
  o.anti_aliasing = AntiAliasMode::none;
  // The line is sixteen million units long but crosses the ten columns at about y = 4.5, so it has
  // to be clipped, not dropped.
  ASSERT_EQ(stroke(c.s, {PathNode::move({-8e6, 4}), PathNode::line({8e6, 5})}, o), Error::None);
  EXPECT_GT(testing::coverage(c.s), 0u);  // it crosses the surface, so it is drawn
  Canvas d(10, 10);
  // Both ends are far above the surface, so nothing of this line can show.
  ASSERT_EQ(stroke(d.s, {PathNode::move({-8e6, -8e6}), PathNode::line({8e6, -7e6})}, o), Error::None);
  EXPECT_EQ(testing::coverage(d.s), 0u);
}

TEST(Stroke, HugeWidthsAndOffsetsAreClipped) {
  Canvas c(16, 16);
  StrokeOptions o;
  o.line_width = 1e300;
  o.line_cap = CapMode::round;
  o.line_join = JoinMode::round;
  o.tolerance = 0;
  const std::vector<PathNode> line = {PathNode::move({4, 4}), PathNode::line({12, 12}), PathNode::line({4, 12})};
  ASSERT_EQ(stroke(c.s, line, o), Error::None);
  // The stroke is far wider than the surface, so every pixel must be full despite the huge
  // coordinates of the outline.
  EXPECT_EQ(testing::coverage(c.s), 16u * 16 * 255);
  const double dashes[] = {1, 1};
  o.dashes = dashes;
  o.line_width = 2;
  // Neighbouring doubles at this size are much further apart than a dash is long, so the offset
  // has no exact place in the pattern. The test asks only that the call ends and draws something.
  o.dash_offset = 1e300;
  Canvas d(16, 16);
  ASSERT_EQ(stroke(d.s, line, o), Error::None);
  EXPECT_GT(testing::coverage(d.s), 0u);
}

// Random paths, finite and not, through every mode: no crash, and none hangs
// (CTest's timeout catches a path that would loop for long).
TEST(Fuzz, RandomPathsNeverCrashOrHang) {
  // The fixed seed makes the engine give the same numbers on each run. The real distributions may
  // still map them differently from one standard library to another.
  std::mt19937_64 rng(53);
  const double specials[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 8388607, -8388608, 0, 1e-300};
  // One draw in ten is a special value and one in ten lies far outside; the rest fall on or near
  // the 32 by 32 surface, so that many paths do reach it.
  auto coord = [&]() -> double {
    const auto pick = rng() % 10;
    if (pick == 0) return specials[rng() % std::size(specials)];
    if (pick == 1) return std::uniform_real_distribution<double>(-1e7, 1e7)(rng);
    return std::uniform_real_distribution<double>(-8, 40)(rng);
  };
  Canvas c(32, 32, PixelFormat::argb);
  for (int round = 0; round < 300; ++round) {
    Context ctx = Context::init(heap_allocator(), c.s);
    ctx.anti_aliasing = static_cast<AntiAliasMode>(rng() % 4);
    // One width in five comes from coord and may be negative, infinite or NaN.
    ctx.line_width = rng() % 5 == 0 ? coord() : std::uniform_real_distribution<double>(0, 8)(rng);
    ctx.line_cap = static_cast<CapMode>(rng() % 3);
    ctx.line_join = static_cast<JoinMode>(rng() % 3);
    ctx.hairline = rng() % 5 == 0;
    ctx.fill_rule = static_cast<FillRule>(rng() % 2);
    ctx.op = static_cast<Operator>(rng() % compositor::kOperatorCount);
    // Declared outside the branch below, so the array outlives the stroke and fill that follow.
    std::vector<double> dashes;
    if (rng() % 3 == 0) {
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i)
        dashes.push_back(std::uniform_real_distribution<double>(0, 6)(rng));
      ctx.dashes = dashes;
      ctx.dash_offset = coord();
    }
    // Results are discarded because errors are fair outcomes here, for example a line with no
    // current point. Lines take two of the six cases and so come up twice as often.
    for (int n = 0, count = 1 + static_cast<int>(rng() % 8); n < count; ++n) {
      switch (rng() % 6) {
        case 0: (void)ctx.move_to(coord(), coord()); break;
        case 1:
        case 2: (void)ctx.line_to(coord(), coord()); break;
        // The order in which the arguments are evaluated is left to the compiler, so the draws may
        // land on different coordinates elsewhere.
        case 3: (void)ctx.curve_to(coord(), coord(), coord(), coord(), coord(), coord()); break;
        // The radius is made non-negative, though it can still be infinite or NaN.
        case 4: (void)ctx.arc(coord(), coord(), std::fabs(coord()), coord(), coord()); break;
        default: (void)ctx.close_path(); break;
      }
    }
    (void)ctx.stroke();
    (void)ctx.close_path();
    (void)ctx.fill();
    // Each round sets up its own Context, so each has to release it; the surface is shared and
    // stays.
    ctx.deinit();
  }
}

}  // namespace
}  // namespace halvane::raster
