/*
 * Checks the rasterisers pixel by pixel on small surfaces, mostly by filling paths through
 * painter::fill and comparing the result with drawn patterns or single values. Canvas owns the
 * surface, rect builds closed rectangles, and the fill helper sets the mode, rule and operator
 * with a white alpha pattern. The later tests call the run compositors and the polygon's box test
 * directly, or use painter::fill with their own colours. Expected values follow from sample
 * counts, so a change in rounding or in the opacity formula shows up here.
 */
#include "raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "raster/painter.h"
#include "raster/testing/alpha_art.h"

namespace halvane::raster {
namespace {

using testing::art;

// Frees its surface in the destructor, so a failed ASSERT that leaves the test early does not leak
// it.
struct Canvas {
  Surface s;
  Canvas(int w, int h, PixelFormat f = PixelFormat::alpha8) : s(*Surface::init(heap_allocator(), f, w, h)) {}
  ~Canvas() { s.deinit(heap_allocator()); }
};

// The left side runs up and the right side down in each rectangle, so overlapping ones wind the
// same way and add up to 2. The closing node and final move let several be appended into one path.
std::vector<PathNode> rect(double x0, double y0, double x1, double y1) {
  return {PathNode::move({x0, y0}), PathNode::line({x1, y0}), PathNode::line({x1, y1}), PathNode::line({x0, y1}),
          PathNode::close(), PathNode::move({x0, y0})};
}

// Opaque, so src_over at full coverage takes the plain fill path.
const Pattern kWhite = Pattern::solid({255, PixelFormat::alpha8});

Error fill(Surface& s, std::span<const PathNode> nodes, AntiAliasMode aa, FillRule rule = FillRule::non_zero,
           Operator op = Operator::src_over) {
  FillOptions o;
  o.anti_aliasing = aa;
  o.fill_rule = rule;
  o.op = op;
  return painter::fill(heap_allocator(), s, kWhite, nodes, o);
}

TEST(DirectRaster, PixelCentresDecide) {
  Canvas a(8, 5);
  // Column 2 has its centre exactly on the left edge and is out; column 5 has its centre on the
  // right edge and is in.
  ASSERT_EQ(fill(a.s, rect(2.5, 1.0, 5.5, 3.0), AntiAliasMode::none), Error::None);
  EXPECT_EQ(art(a.s),
            "........\n"
            "...###..\n"
            "...###..\n"
            "........\n"
            "........\n");
  Canvas b(8, 5);
  // The edges round to columns 2 and 5. Row 1 is sampled at 1.5, just below the top at 1.4, and
  // row 3 at 3.5, just past the bottom at 3.4.
  ASSERT_EQ(fill(b.s, rect(2.4, 1.4, 5.4, 3.4), AntiAliasMode::none), Error::None);
  EXPECT_EQ(art(b.s),
            "........\n"
            "..###...\n"
            "..###...\n"
            "........\n"
            "........\n");
}

// Rows 3 and 4 cross both squares at 1, 3, 5 and 7. Non-zero fills 1 to 7, while even-odd leaves
// out the overlap from 3 to 5.
TEST(DirectRaster, FillRules) {
  auto nodes = rect(1, 1, 5, 5);
  const auto second = rect(3, 3, 7, 7);
  nodes.insert(nodes.end(), second.begin(), second.end());
  Canvas nz(8, 8), eo(8, 8);
  ASSERT_EQ(fill(nz.s, nodes, AntiAliasMode::none, FillRule::non_zero), Error::None);
  ASSERT_EQ(fill(eo.s, nodes, AntiAliasMode::none, FillRule::even_odd), Error::None);
  EXPECT_EQ(art(nz.s),
            "........\n"
            ".####...\n"
            ".####...\n"
            ".######.\n"
            ".######.\n"
            "...####.\n"
            "...####.\n"
            "........\n");
  EXPECT_EQ(art(eo.s),
            "........\n"
            ".####...\n"
            ".####...\n"
            ".##..##.\n"
            ".##..##.\n"
            "...####.\n"
            "...####.\n"
            "........\n");
}

TEST(DirectRaster, UnboundedOperatorClearsOutside) {
  Canvas c(10, 3);
  // A run continues across row ends, so 30 pixels from the corner fill the whole 10 x 3 surface.
  c.s.paint_stride(0, 0, 30, Pixel{255, PixelFormat::alpha8});
  auto nodes = rect(1, 1, 3, 2);
  const auto second = rect(5, 1, 7, 2);
  nodes.insert(nodes.end(), second.begin(), second.end());
  ASSERT_EQ(fill(c.s, nodes, AntiAliasMode::none, FillRule::non_zero, Operator::src_in), Error::None);
  EXPECT_EQ(art(c.s),
            "..........\n"
            ".##..##...\n"
            "..........\n");
}

TEST(Fill, ClosednessAndDegenerateSubPaths) {
  Canvas c(10, 10);
  // A move alone opens a sub-path, and it counts as not closed even without a line.
  const std::vector<PathNode> lone = {PathNode::move({1, 1})};
  EXPECT_EQ(fill(c.s, lone, AntiAliasMode::none), Error::PathNotClosed);
  const std::vector<PathNode> open = {PathNode::move({1, 1}), PathNode::line({5, 1}), PathNode::line({5, 5})};
  EXPECT_EQ(fill(c.s, open, AntiAliasMode::none), Error::PathNotClosed);
  EXPECT_EQ(fill(c.s, {}, AntiAliasMode::none), Error::None);
  // A line needs a current point, so starting with one is a different error from leaving the path
  // open.
  const std::vector<PathNode> early = {PathNode::line({1, 1}), PathNode::close()};
  EXPECT_EQ(fill(c.s, early, AntiAliasMode::none), Error::InvalidState);
  // A closed sub-path of two points encloses nothing: no stray band.
  std::vector<PathNode> two = {PathNode::move({2, 0}), PathNode::line({2, 10}), PathNode::close(),
                               PathNode::move({2, 0})};
  const auto square = rect(6, 2, 8, 4);
  two.insert(two.end(), square.begin(), square.end());
  // The three modes reach the three rasterisers, each of which must pair the two coinciding edges
  // into an empty span.
  for (auto aa : {AntiAliasMode::none, AntiAliasMode::default_, AntiAliasMode::supersample}) {
    Canvas d(10, 10);
    ASSERT_EQ(fill(d.s, two, aa), Error::None);
    EXPECT_EQ(testing::coverage(d.s), 4u * 255) << int(aa);  // the square alone
  }
  // Non-finite points are refused before anything is drawn.
  const std::vector<PathNode> nan = {PathNode::move({1, 1}), PathNode::line({NAN, 5}), PathNode::line({5, 5}),
                                     PathNode::close()};
  EXPECT_EQ(fill(c.s, nan, AntiAliasMode::none), Error::InvalidState);
}

// The rectangle covers sample columns 4 and 5 of pixel 1 in all four sample rows: 8 of 16 samples,
// and 16 * 8 - 1 is 127.
TEST(Multisample, HalfAPixelIsOpacity127) {
  Canvas c(4, 2);
  ASSERT_EQ(fill(c.s, rect(1, 0, 1.5, 2), AntiAliasMode::default_), Error::None);
  EXPECT_EQ(c.s.get_pixel(1, 0).value, 127u);
  EXPECT_EQ(c.s.get_pixel(0, 0).value, 0u);
  EXPECT_EQ(c.s.get_pixel(2, 1).value, 0u);
}

TEST(Multisample, FullCoverageWritesThePlainPixel) {
  Canvas c(4, 4, PixelFormat::argb);
  FillOptions o;
  const auto nodes = rect(0, 0, 4, 4);
  ASSERT_EQ(painter::fill(heap_allocator(), c.s, Pattern::solid({0xFF123456, PixelFormat::argb}), nodes, o),
            Error::None);
  // Word 5 is column 1, row 1 of the 4-wide surface. All 16 samples are in, so the pattern's pixel
  // is stored as it is.
  EXPECT_EQ(c.s.words()[5], 0xFF123456u);
}

TEST(Multisample, UnboundedClearsOutsideTheBoxButNotTheHole) {
  Canvas c(8, 8);
  c.s.paint_stride(0, 0, 64, Pixel{200, PixelFormat::alpha8});
  // A ring: outer square 1..7, hole 3..5 drawn the other way round.
  std::vector<PathNode> nodes = rect(1, 1, 7, 7);
  // Winding the other way brings the count back to zero inside, so the hole is empty under the
  // non-zero rule.
  const std::vector<PathNode> hole = {PathNode::move({3, 3}), PathNode::line({3, 5}), PathNode::line({5, 5}),
                                      PathNode::line({5, 3}), PathNode::close(), PathNode::move({3, 3})};
  nodes.insert(nodes.end(), hole.begin(), hole.end());
  ASSERT_EQ(fill(c.s, nodes, AntiAliasMode::default_, FillRule::non_zero, Operator::src_in), Error::None);
  EXPECT_EQ(c.s.get_pixel(0, 0).value, 0u);
  EXPECT_EQ(c.s.get_pixel(7, 4).value, 0u);
  EXPECT_EQ(c.s.get_pixel(4, 4).value, 200u);  // the hole inside the box keeps its value
  EXPECT_EQ(c.s.get_pixel(1, 1).value, 200u);  // src_in of opaque white onto 200
}

// The middle run is 69998 pixels long, more than 16 bits can hold. The end pixels have 8 samples
// each, which gives 127.
TEST(Multisample, WideRowsUseLongRuns) {
  Canvas c(70000, 1);
  ASSERT_EQ(fill(c.s, rect(0.5, 0, 69999.5, 1), AntiAliasMode::default_), Error::None);
  EXPECT_EQ(c.s.get_pixel(0, 0).value, 127u);
  EXPECT_EQ(c.s.get_pixel(35000, 0).value, 255u);
  EXPECT_EQ(c.s.get_pixel(69999, 0).value, 127u);
}

TEST(Supersample, FiveOfSixteenSamples) {
  Canvas c(3, 3);
  // Columns 0 to 0.25 of the pixel's width over rows 0 to 1 (4 samples), and
  // one more sample from a sliver below.
  std::vector<PathNode> nodes = rect(1, 1, 1.25, 2);
  const auto extra = rect(1.25, 1, 1.5, 1.25);
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  ASSERT_EQ(fill(c.s, nodes, AntiAliasMode::supersample), Error::None);
  // Five samples of 255 sum to 1275, and 1275 / 16 rounds down to 79.
  EXPECT_EQ(c.s.get_pixel(1, 1).value, 79u);
}

TEST(Supersample, UnboundedClearsTheWholeSurface) {
  Canvas c(6, 6);
  c.s.paint_stride(0, 0, 36, Pixel{255, PixelFormat::alpha8});
  // The mask spans the whole surface here, so pixels outside the square get a zero source and
  // src_in empties them.
  ASSERT_EQ(fill(c.s, rect(2, 2, 4, 4), AntiAliasMode::supersample, FillRule::non_zero, Operator::src_in),
            Error::None);
  EXPECT_EQ(art(c.s),
            "......\n"
            "......\n"
            "..##..\n"
            "..##..\n"
            "......\n"
            "......\n");
}

TEST(SpanCompositors, OpacityScalesTheSourceFirst) {
  Canvas c(3, 1, PixelFormat::rgba);
  c.s.paint_stride(0, 0, 3, Pixel{0xFF00FF00, PixelFormat::rgba});
  rasterizer::composite_opacity(Operator::src, c.s, Pattern::solid({0xFF000000u | 100u << 8 | 200u, PixelFormat::rgba}),
                                0, 0, 2, Precision::integer, 127);
  // Each channel is scaled by 127 / 255 and rounded down: 255 gives 127, 100 gives 49 and 200
  // gives 99. Under src the old green does not show through.
  EXPECT_EQ(c.s.words()[0], 127u << 24 | 49u << 8 | 99u);
  // The run is two pixels long, so the third keeps its value.
  EXPECT_EQ(c.s.words()[2], 0xFF00FF00u);
  rasterizer::composite_opaque(Operator::clear, c.s, kWhite, 0, 0, 3, Precision::integer);
  EXPECT_EQ(c.s.words()[2], 0u);
}

TEST(SpanCompositors, FloatOnlyOperatorsComposeInFloat) {
  Canvas c(2, 1, PixelFormat::argb);
  c.s.paint_stride(0, 0, 2, Pixel{0xFF808080, PixelFormat::argb});
  FillOptions o;
  o.op = Operator::color_dodge;
  o.anti_aliasing = AntiAliasMode::none;
  const auto nodes = rect(0, 0, 2, 1);
  ASSERT_EQ(painter::fill(heap_allocator(), c.s, Pattern::solid({0xFF404040, PixelFormat::argb}), nodes, o),
            Error::None);
  // Colour dodge divides the destination by one minus the source: 128 / (255 - 64) is about 0.670,
  // and times 255 that rounds to 171, or 0xAB.
  EXPECT_EQ(c.s.words()[0], 0xFFABABABu);
}

TEST(Polygon, InBox) {
  tess::Polygon p;
  p.scale = 4;
  // The edge starts left of column 0, which is enough to fail the box test; the rasterisers return
  // without drawing on that answer.
  ASSERT_EQ(p.add_edge({-2, 0}, {0, 1}), Error::None);
  EXPECT_FALSE(p.in_box(4, 10, 10));
  tess::Polygon q;
  ASSERT_EQ(q.add_edge({0, 0}, {3, 2}), Error::None);
  EXPECT_TRUE(q.in_box(1, 10, 10));
}

}  // namespace
}  // namespace halvane::raster
