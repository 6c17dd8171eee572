// The draw functions block by block, at the sizes where their rounding and
// layout rules matter.
#include <gtest/gtest.h>

#include <vector>

#include "raster/sprite/draw.h"
#include "raster/testing/sprite_drawing.h"

namespace halvane::font::sprite {
namespace {

using testing::draw;
using testing::Drawn;
using testing::metrics_for;
using Ints = std::vector<int>;

// Cell rows (over the margins too) whose pixel in column x is at least `min`.
Ints rows_at(const Drawn& d, int x, int min = 255) {
  Ints out;
  for (int y = -int(d.canvas.padding_y); y < int(d.height + d.canvas.padding_y); ++y)
    if (d.at(x, y) >= min) out.push_back(y);
  return out;
}
Ints cols_at(const Drawn& d, int y, int min = 255) {
  Ints out;
  for (int x = -int(d.canvas.padding_x); x < int(d.width + d.canvas.padding_x); ++x)
    if (d.at(x, y) >= min) out.push_back(x);
  return out;
}
Ints range(int from, int to) {  // from to to, both included
  Ints out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}
Ints join(Ints a, const Ints& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
bool empty(const Drawn& d) {
  for (size_t i = 0; i < d.canvas.surface.byte_length(); ++i)
    if (d.canvas.surface.bytes()[i] != 0) return false;
  return true;
}
bool same_pixels(const Drawn& a, const Drawn& b) {
  const auto& s = a.canvas.surface;
  return s.byte_length() == b.canvas.surface.byte_length() &&
         std::equal(s.bytes(), s.bytes() + s.byte_length(), b.canvas.surface.bytes());
}

// ---- block elements and braille

TEST(SpriteBlocks, HalvesAndEighthsRoundTheirFraction) {
  const Metrics m = metrics_for(10, 20);
  EXPECT_EQ(rows_at(draw(0x2580, m), 0), range(0, 9));
  EXPECT_EQ(rows_at(draw(0x2581, m), 0), range(17, 19));  // round(2.5) = 3
  EXPECT_EQ(rows_at(draw(0x2588, m), 9), range(0, 19));
  EXPECT_EQ(cols_at(draw(0x2589, m), 0), range(0, 8));     // seven eighths: round(8.75)
  EXPECT_EQ(cols_at(draw(0x258F, m), 0), range(0, 0));     // one eighth: round(1.25)
  EXPECT_EQ(cols_at(draw(0x2590, m), 5), range(5, 9));
  EXPECT_EQ(cols_at(draw(0x2595, m), 5), range(9, 9));
  EXPECT_EQ(rows_at(draw(0x2594, m), 0), range(0, 2));
  const Metrics odd = metrics_for(10, 17);
  EXPECT_EQ(rows_at(draw(0x2580, odd), 3), range(0, 8));
  EXPECT_EQ(rows_at(draw(0x2584, odd), 3), range(8, 16));  // the halves share the middle row
}

TEST(SpriteBlocks, ShadesAreUniformCoverageInsideTheCell) {
  for (auto [cp, value] : {std::pair{0x2591u, 64}, {0x2592u, 128}, {0x2593u, 192}}) {
    const Drawn d = draw(cp, metrics_for(7, 15));
    for (int y = -3; y < 18; ++y)
      for (int x = -1; x < 8; ++x) {
        const bool inside = x >= 0 && x < 7 && y >= 0 && y < 15;
        ASSERT_EQ(d.at(x, y), inside ? value : 0) << std::hex << cp;
      }
  }
}

TEST(SpriteBlocks, QuadrantsOverlapByOnePixelOnOddSizes) {
  const Metrics m = metrics_for(11, 21);
  const Drawn ul = draw(0x2598, m), lr = draw(0x2597, m), checker = draw(0x259A, m);
  EXPECT_EQ(cols_at(ul, 0), range(0, 5));
  EXPECT_EQ(rows_at(ul, 0), range(0, 10));
  EXPECT_EQ(cols_at(lr, 20), range(5, 10));
  EXPECT_EQ(rows_at(lr, 10), range(10, 20));
  EXPECT_EQ(checker.at(5, 10), 255);  // both quarters take the middle pixel
  EXPECT_EQ(checker.at(0, 20), 0);
  EXPECT_EQ(draw(0x259F, m).at(0, 0), 0);
  EXPECT_EQ(draw(0x259F, m).at(10, 0), 255);
}

TEST(SpriteBraille, DotsAreSpreadEvenly) {
  const Drawn full = draw(0x28FF, metrics_for(10, 20));
  const Ints dot_rows = join(join(range(1, 2), range(6, 7)), join(range(11, 12), range(16, 17)));
  EXPECT_EQ(rows_at(full, 1), dot_rows);
  EXPECT_EQ(rows_at(full, 6), dot_rows);
  EXPECT_EQ(cols_at(full, 1), join(range(1, 2), range(6, 7)));
  EXPECT_TRUE(empty(draw(0x2800, metrics_for(10, 20))));
  // Dot 1 alone.
  const Drawn one = draw(0x2801, metrics_for(10, 20));
  EXPECT_EQ(cols_at(one, 1), range(1, 2));
  EXPECT_EQ(rows_at(one, 1), range(1, 2));
  EXPECT_EQ(cols_at(one, 6), Ints{});
  // A tiny cell first gets a dot, then a margin, then spacing.
  EXPECT_EQ(draw(0x28FF, metrics_for(3, 6)).art(), "...\n#.#\n#.#\n#.#\n#.#\n...\n");
  // Dot 7 is the left dot of the bottom row, dot 8 the right one.
  EXPECT_EQ(draw(0x2840, metrics_for(3, 6)).art(), "...\n...\n...\n...\n#..\n...\n");
  EXPECT_EQ(draw(0x2880, metrics_for(3, 6)).art(), "...\n...\n...\n...\n..#\n...\n");
}

// ---- box drawing

TEST(SpriteBox, LinesTakeTheirBands) {
  const Metrics m = metrics_for(10, 20, 1);
  EXPECT_EQ(rows_at(draw(0x2500, m), 0), Ints{9});
  EXPECT_EQ(cols_at(draw(0x2500, m), 9), range(0, 9));
  EXPECT_EQ(rows_at(draw(0x2501, m), 3), range(9, 10));
  EXPECT_EQ(cols_at(draw(0x2502, m), 0), Ints{4});
  EXPECT_EQ(rows_at(draw(0x2550, m), 0), (Ints{8, 10}));
  const Drawn cross = draw(0x253C, m);
  EXPECT_EQ(rows_at(cross, 4), range(0, 19));
  EXPECT_EQ(cols_at(cross, 9), range(0, 9));
  EXPECT_EQ(rows_at(cross, 3), Ints{9});
}

TEST(SpriteBox, JunctionsFollowTheWidestCrossingLine) {
  const Metrics m = metrics_for(10, 20, 1);
  // Double down and right: the outer lines turn into each other, the inner corner stays open.
  const Drawn dr = draw(0x2554, m);
  EXPECT_EQ(cols_at(dr, 8), range(3, 9));   // upper line of the right arm from v_double_left
  EXPECT_EQ(cols_at(dr, 10), join(Ints{3}, range(5, 9)));  // lower line from v_light_right
  EXPECT_EQ(rows_at(dr, 3), range(8, 19));  // left line of the down arm from h_double_top
  EXPECT_EQ(rows_at(dr, 5), join(Ints{8}, range(10, 19)));  // right line from h_light_bottom
  EXPECT_EQ(dr.at(4, 9), 0);
  // Up light into a double horizontal stops on its upper line.
  const Drawn up = draw(0x2567, m);
  EXPECT_EQ(rows_at(up, 4), (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8, 10}));
  // Heavy up, light down: the heavy arm reaches across the light band.
  const Drawn hl = draw(0x257F, m);
  EXPECT_EQ(rows_at(hl, 5), range(0, 9));
  EXPECT_EQ(rows_at(hl, 4), range(0, 19));
}

TEST(SpriteBox, DashesSpreadTheirGapsIntoTheNeighbours) {
  EXPECT_EQ(cols_at(draw(0x2504, metrics_for(12, 20, 1)), 9), (Ints{1, 2, 5, 6, 9, 10}));
  EXPECT_EQ(cols_at(draw(0x2504, metrics_for(5, 20, 1)), 9), range(0, 4));  // too narrow: a line
  EXPECT_EQ(cols_at(draw(0x2505, metrics_for(5, 20, 1)), 9), range(0, 4));  // the light line, for heavy too
  EXPECT_EQ(rows_at(draw(0x254E, metrics_for(10, 20, 1)), 4), join(range(0, 7), range(10, 17)));
  const Drawn v4 = draw(0x250A, metrics_for(10, 20, 1));  // gap min(4, 20/8) = 2, dashes of 3
  EXPECT_EQ(rows_at(v4, 4), join(join(range(0, 2), range(5, 7)), join(range(10, 12), range(15, 17))));
  EXPECT_EQ(rows_at(draw(0x2505, metrics_for(12, 20, 1)), 1), range(9, 10));
}

// Heavy dashes keep the light ones' gap (from t, not 2t), and a cell too
// small for the dashes gets the light middle line, for heavy dashes too.
TEST(SpriteBox, HeavyDashesKeepTheLightGapAndFallBackToTheLightLine) {
  struct Pair {
    uint32_t light, heavy, count;
    bool horizontal;
  };
  const Pair pairs[] = {{0x2504, 0x2505, 3, true}, {0x2508, 0x2509, 4, true},
                        {0x2506, 0x2507, 3, false}, {0x250A, 0x250B, 4, false}};
  for (const Pair& p : pairs) {
    // 40 x 80 with t = 3: gaps of 4, where 2t would give 5 or 6.
    const Metrics big = metrics_for(40, 80, 3);
    const Drawn light = draw(p.light, big), heavy = draw(p.heavy, big);
    // Row 39 and column 19 run through both weights' bands.
    const Ints light_run = p.horizontal ? cols_at(light, 39) : rows_at(light, 19);
    EXPECT_EQ(p.horizontal ? cols_at(heavy, 39) : rows_at(heavy, 19), light_run) << std::hex << p.heavy;
    EXPECT_LT(light_run.size(), size_t(p.horizontal ? 40 : 80)) << std::hex << p.light << " has gaps";

    // The largest cell below two pixels a dash: the light line of thickness 1.
    const uint32_t small = 2 * p.count - 1;
    const Metrics m = p.horizontal ? metrics_for(small, 20, 1) : metrics_for(10, small, 1);
    const Drawn fallback = draw(p.heavy, m);
    if (p.horizontal) {
      EXPECT_EQ(rows_at(fallback, 1), Ints{9}) << std::hex << p.heavy;
      EXPECT_EQ(cols_at(fallback, 9), range(0, int(small) - 1)) << std::hex << p.heavy;
    } else {
      EXPECT_EQ(cols_at(fallback, 1), Ints{4}) << std::hex << p.heavy;
      EXPECT_EQ(rows_at(fallback, 4), range(0, int(small) - 1)) << std::hex << p.heavy;
    }
  }
}

TEST(SpriteBox, DiagonalsCoverTheCornerPixels) {
  const Drawn d = draw(0x2571, metrics_for(10, 10, 1));
  EXPECT_GE(d.at(9, 0), 128);
  EXPECT_GE(d.at(0, 9), 128);
  EXPECT_EQ(d.at(0, 0), 0);
  EXPECT_EQ(d.at(9, 9), 0);
  EXPECT_GT(d.at(10, -1), 0);  // the butt end reaches into the margin
  const Drawn x = draw(0x2573, metrics_for(10, 10, 1));
  EXPECT_GE(x.at(0, 0), 128);
  EXPECT_GE(x.at(9, 0), 128);
}

TEST(SpriteBox, RoundedCornersContinueTheLightLines) {
  const Metrics m = metrics_for(10, 20, 1);
  const Drawn dr = draw(0x256D, m);
  // At the edges the stroke covers the light lines' column and row exactly.
  EXPECT_EQ(cols_at(dr, 19, 1), Ints{4});
  EXPECT_EQ(rows_at(dr, 9, 250), Ints{9});
  EXPECT_EQ(dr.at(4, 5), 0);
  const Drawn ul = draw(0x256F, m);
  EXPECT_EQ(cols_at(ul, 0, 1), Ints{4});
  EXPECT_EQ(rows_at(ul, 0, 250), Ints{9});
}

// ---- decorations and cursors

Metrics decorated() {
  Metrics m = metrics_for(10, 20);
  m.underline_position = 18;
  m.underline_thickness = 2;
  return m;
}

uint32_t sp(Sprite s) { return uint32_t(s); }

TEST(SpriteDecoration, UnderlinesRestAtTheLatestOnTheCanvasBottom) {
  Metrics m = decorated();
  EXPECT_EQ(rows_at(draw(sp(Sprite::underline), m), 0), range(18, 19));
  EXPECT_EQ(rows_at(draw(sp(Sprite::underline_double), m), 0), join(range(16, 17), range(20, 21)));
  m.underline_position = 24;
  EXPECT_EQ(rows_at(draw(sp(Sprite::underline), m), 0), range(23, 24));
  // The double one keeps room for both lines: its lower line rests on the bottom.
  EXPECT_EQ(rows_at(draw(sp(Sprite::underline_double), m), 0), join(range(19, 20), range(23, 24)));
  EXPECT_EQ(rows_at(draw(sp(Sprite::cursor_underline), m), 0), Ints{23});  // cursor thickness 1
  EXPECT_EQ(cols_at(draw(sp(Sprite::underline), m, 2), 23), range(0, 19));  // a wide character
}

TEST(SpriteDecoration, DashedAndDottedUnderlines) {
  const Metrics m = decorated();
  EXPECT_EQ(cols_at(draw(sp(Sprite::underline_dashed), m), 18), join(range(0, 3), range(8, 11)));
  EXPECT_EQ(cols_at(draw(sp(Sprite::underline_dashed), metrics_for(3, 20)), 20 - 2), range(0, 1));
  Metrics thin = decorated();
  thin.underline_thickness = 1;
  const Drawn dots = draw(sp(Sprite::underline_dotted), thin);
  // Four dots of radius 0.71 centred at 1.25, 3.75, 6.25 and 8.75.
  for (int x : {2, 7}) EXPECT_EQ(rows_at(dots, x, 1), Ints{}) << x;
  for (int x : {1, 3, 6, 8}) EXPECT_NE(rows_at(dots, x, 1), Ints{}) << x;
  EXPECT_EQ(cols_at(dots, 16, 1), Ints{});
}

TEST(SpriteDecoration, CurlyUnderlineIsOneArchPerCell) {
  Metrics m = decorated();
  m.underline_position = 10;
  const Drawn d = draw(sp(Sprite::underline_curly), m);
  // Amplitude 10 / pi: the top at the middle, the ends near the bottom.
  EXPECT_GT(d.at(5, 10), 128);
  EXPECT_EQ(d.at(5, 13), 0);
  EXPECT_GT(d.at(0, 13), 0);
  EXPECT_EQ(d.at(0, 10), 0);
  EXPECT_EQ(rows_at(d, 0, 1), rows_at(d, 9, 1));  // symmetric, so neighbouring cells continue the wave
}

TEST(SpriteDecoration, StrikethroughAndOverline) {
  Metrics m = metrics_for(10, 20);
  m.strikethrough_position = 9;
  m.strikethrough_thickness = 2;
  m.overline_position = -8;
  m.overline_thickness = 2;
  EXPECT_EQ(rows_at(draw(sp(Sprite::strikethrough), m), 0), range(9, 10));
  EXPECT_EQ(rows_at(draw(sp(Sprite::overline), m), 0), range(-5, -4));
}

TEST(SpriteDecoration, Cursors) {
  Metrics m = metrics_for(10, 20);
  m.cursor_thickness = 1;
  EXPECT_EQ(rows_at(draw(sp(Sprite::cursor_rect), m), 9), range(0, 19));
  const Drawn hollow = draw(sp(Sprite::cursor_hollow_rect), m);
  EXPECT_EQ(cols_at(hollow, 0), range(0, 9));
  EXPECT_EQ(cols_at(hollow, 5), (Ints{0, 9}));
  // The hole needs more than 2c on both sides: at exactly 2c the block stays filled.
  struct Hollow {
    uint32_t w, h, c;
    int x, y;  // a pixel of the hole when there is one
    bool hole;
  };
  for (const Hollow& k : {Hollow{7, 20, 3, 3, 10, true}, Hollow{6, 20, 3, 3, 10, false}, Hollow{10, 7, 3, 5, 3, true},
                          Hollow{10, 6, 3, 5, 3, false}, Hollow{10, 20, 5, 5, 10, false}}) {
    Metrics cell = metrics_for(k.w, k.h);
    cell.cursor_thickness = k.c;
    const Drawn d = draw(sp(Sprite::cursor_hollow_rect), cell);
    EXPECT_EQ(d.at(k.x, k.y), k.hole ? 0 : 255) << k.w << "x" << k.h << " c " << k.c;
    EXPECT_EQ(d.at(k.x, 0), 255) << k.w << "x" << k.h << " c " << k.c;
    EXPECT_EQ(d.at(0, k.y), 255) << k.w << "x" << k.h << " c " << k.c;
  }
  for (auto [c, cols] : {std::pair{1u, Ints{-1}}, {2u, Ints{-1, 0}}, {3u, Ints{-2, -1, 0}}}) {
    m.cursor_thickness = c;
    EXPECT_EQ(cols_at(draw(sp(Sprite::cursor_bar), m), 7), cols) << c;
  }
}

// ---- geometric shapes and powerline

TEST(SpritePowerline, HalfDiscs) {
  const Drawn disc = draw(0xE0B4, metrics_for(10, 20));
  EXPECT_GE(disc.at(0, 0), 200);  // the flat side on the left edge
  EXPECT_EQ(rows_at(disc, 0), range(0, 19));
  EXPECT_GT(disc.at(9, 10), 128);
  EXPECT_EQ(disc.at(9, 1), 0);
  const Ints middle = rows_at(disc, 5, 1);
  EXPECT_EQ(middle.front() + middle.back(), 19);  // centred on y = 10
  const Drawn narrow = draw(0xE0B4, metrics_for(6, 20));
  const Ints edge = rows_at(narrow, 5);  // the straight edge at x = 6 from y = 6 to 14
  EXPECT_LE(edge.front(), 6);
  EXPECT_GE(edge.back(), 13);
  EXPECT_LT(rows_at(narrow, 5, 1).back(), 19);
  EXPECT_EQ(narrow.at(6, 10), 0);
  const Drawn outline = draw(0xE0B5, metrics_for(10, 20, 1));
  EXPECT_EQ(rows_at(outline, 0, 1), (Ints{0, 19}));
  EXPECT_GT(outline.at(9, 10), 128);
  EXPECT_EQ(outline.at(5, 10), 0);
}

TEST(SpritePowerline, NotchedWedgesLeaveASlot) {
  const Drawn d = draw(0xE0D2, metrics_for(10, 20, 2));
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(d.at(x, 9), 0) << x;
    EXPECT_EQ(d.at(x, 10), 0) << x;
    EXPECT_EQ(d.at(x, 8), 255) << x;
    EXPECT_EQ(d.at(x, 11), 255) << x;
  }
  // The slot widens into a wedge open to the full height at the right edge.
  EXPECT_EQ(d.at(1, 1), 255);
  EXPECT_LT(d.at(9, 1), 128);
  EXPECT_EQ(d.at(9, 10), 0);
}

TEST(SpritePowerline, TriangleApexOnAHalfPixel) {
  const Drawn d = draw(0xE0B0, metrics_for(10, 17));
  EXPECT_GT(d.at(9, 8), 0);
  EXPECT_LT(d.at(9, 8), 255);
  EXPECT_EQ(d.at(0, 8), 255);
  EXPECT_EQ(d.at(9, 0), 0);
}

TEST(SpritePowerline, MirroredVariantsAreExactMirrors) {
  const Metrics m = metrics_for(10, 20);
  for (auto [base, mirrored] : {std::pair{0xE0B1u, 0xE0B3u}, {0xE0B4u, 0xE0B6u}, {0xE0B5u, 0xE0B7u}, {0xE0D2u, 0xE0D4u}}) {
    const Drawn a = draw(base, m), b = draw(mirrored, m);
    const auto& s = a.canvas.surface;
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x)
        ASSERT_EQ(s.bytes()[y * s.width + x], b.canvas.surface.bytes()[y * s.width + (s.width - 1 - x)])
            << std::hex << mirrored;
  }
  Drawn d = draw(0x2588, m);
  d.canvas.clip_left = 2;
  ASSERT_EQ(draw::powerline::mirror(d.canvas), raster::Error::None);
  EXPECT_EQ(d.canvas.clip_left, 0u);
  EXPECT_EQ(d.canvas.clip_right, 2u);
  EXPECT_TRUE(same_pixels(draw(0xE0BD, m), draw(0xE0BB, m)));
  EXPECT_TRUE(same_pixels(draw(0xE0BF, m), draw(0xE0B9, m)));
  EXPECT_TRUE(same_pixels(draw(0xE0BB, m), draw(0x2571, m)));
}

TEST(SpriteGeometric, CornerTrianglesCoverOneCellAtAnyWidth) {
  const Metrics m = metrics_for(10, 20);
  Drawn wide = draw(0x25E2, m, 2);
  EXPECT_EQ(wide.at(9, 19), 255);
  EXPECT_EQ(wide.at(12, 19), 0);
  const Drawn outline = draw(0x25F8, metrics_for(10, 20, 1));
  EXPECT_EQ(cols_at(outline, 0, 200).front(), 0);
  EXPECT_GE(cols_at(outline, 0, 200).back(), 8);
  EXPECT_EQ(rows_at(outline, 0, 200).front(), 0);
  EXPECT_EQ(outline.at(3, 3), 0);  // hollow
  EXPECT_EQ(outline.at(-1, 0), 0);
  EXPECT_GT(outline.at(4, 10), 0);  // the hypotenuse
}

// ---- branch symbols

TEST(SpriteBranch, NodesAndTheirLines) {
  const Metrics m = metrics_for(10, 20, 1);
  const Drawn hollow = draw(0xF5FB, m);  // up and down, hollow
  EXPECT_EQ(rows_at(hollow, 4), join(range(0, 5), range(13, 19)));
  EXPECT_EQ(hollow.at(4, 9), 0);   // inside the ring
  EXPECT_GT(hollow.at(0, 9), 128);  // the ring reaches the nearest edge
  const Drawn filled = draw(0xF5EE, m);
  EXPECT_EQ(filled.at(4, 9), 255);
  EXPECT_EQ(rows_at(filled, 4, 1).front(), 5);
  EXPECT_EQ(filled.at(4, 0), 0);
}

TEST(SpriteBranch, FadingLines) {
  const Drawn out = draw(0xF5D2, metrics_for(10, 20, 1));
  const int expected[10] = {255, 230, 204, 179, 153, 128, 102, 77, 51, 26};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(out.at(x, 9), expected[x]) << x;
  const Drawn in = draw(0xF5D5, metrics_for(10, 20, 1));
  EXPECT_EQ(in.at(4, 0), 0);
  EXPECT_EQ(in.at(4, 19), 242);
}

// ---- symbols for legacy computing

TEST(SpriteLegacy, SextantsSkipTheHalfBlocks) {
  const Metrics m = metrics_for(2, 3);
  EXPECT_EQ(draw(0x1FB00, m).art(), "#.\n..\n..\n");
  EXPECT_EQ(draw(0x1FB13, m).art(), "..\n#.\n#.\n");  // pattern 20
  EXPECT_EQ(draw(0x1FB14, m).art(), ".#\n#.\n#.\n");  // 22: 21 is the left half block
  EXPECT_EQ(draw(0x1FB27, m).art(), "#.\n.#\n.#\n");  // 41
  EXPECT_EQ(draw(0x1FB28, m).art(), "##\n.#\n.#\n");  // 43: 42 is the right half block
  EXPECT_EQ(draw(0x1FB3B, m).art(), ".#\n##\n##\n");  // 62
  // On 9 x 19 the columns share column 4 and the rows meet at 6 and 13.
  const Metrics odd = metrics_for(9, 19);
  EXPECT_EQ(cols_at(draw(0x1FB00, odd), 0), range(0, 4));
  EXPECT_EQ(rows_at(draw(0x1FB00, odd), 0), range(0, 5));
  const Drawn lower_right = draw(0x1FB1E, odd);  // pattern 32: the lower-right sextant
  EXPECT_EQ(cols_at(lower_right, 18), range(4, 8));
  EXPECT_EQ(rows_at(lower_right, 8), range(13, 18));
}

TEST(SpriteLegacy, WedgesAreFilledPolygons) {
  const Drawn d = draw(0x1FB3C, metrics_for(10, 20));  // (0, 13.33), (0, 20), (5, 20)
  EXPECT_EQ(d.at(0, 19), 255);
  EXPECT_EQ(d.at(0, 12), 0);
  EXPECT_EQ(d.at(6, 19), 0);
  EXPECT_GT(d.at(2, 17), 0);
  EXPECT_LT(d.at(2, 17), 255);  // the sloping edge is anti-aliased
  const Drawn most = draw(0x1FB41, metrics_for(10, 20));  // the cell less the upper-left triangle
  EXPECT_EQ(most.at(0, 0), 0);
  EXPECT_EQ(most.at(9, 0), 255);
  EXPECT_EQ(most.at(0, 19), 255);
  EXPECT_EQ(most.at(0, 8), 255);
}

TEST(SpriteLegacy, TriangularQuartersAndTheirNegatives) {
  const Metrics m = metrics_for(9, 19);
  const Drawn tri = draw(0x1FB6C, m);  // left edge to the centre (5, 10)
  EXPECT_GT(tri.at(4, 9), 0);
  EXPECT_EQ(tri.at(6, 9), 0);
  const Drawn neg = draw(0x1FB68, m);
  EXPECT_EQ(neg.canvas.clip_left, neg.canvas.padding_x);
  EXPECT_EQ(neg.canvas.clip_bottom, neg.canvas.padding_y);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(neg.at(x, y), 255 - tri.at(x, y));
  auto atlas = Atlas::create(64, Atlas::Format::grayscale);
  auto g = Face::render_glyph(heap_allocator(), **atlas, 0x1FB68, std::nullopt, m);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->width, 9u);
  EXPECT_EQ(g->height, 19u);
  EXPECT_EQ(g->offset_x, 0);
  EXPECT_EQ(g->offset_y, 19);
}

TEST(SpriteLegacy, EighthBarsAndBlocks) {
  EXPECT_EQ(cols_at(draw(0x1FB70, metrics_for(10, 20)), 0), range(1, 2));
  const Drawn corner = draw(0x1FB7C, metrics_for(10, 21));  // ew 1, eh 3
  EXPECT_EQ(rows_at(corner, 0), range(0, 20));
  EXPECT_EQ(rows_at(corner, 5), range(18, 20));
  EXPECT_EQ(cols_at(draw(0x1FB87, metrics_for(10, 20)), 0), range(7, 9));
  EXPECT_EQ(cols_at(draw(0x1FB8A, metrics_for(10, 20)), 0), range(2, 9));
  EXPECT_EQ(rows_at(draw(0x1FB8E, metrics_for(10, 21)), 0, 128), range(0, 10));
  EXPECT_EQ(rows_at(draw(0x1FB8F, metrics_for(10, 21)), 0, 128), range(10, 20));
  EXPECT_EQ(draw(0x1FB8F, metrics_for(10, 21)).at(0, 15), 128);
  const Drawn narrow = draw(0x1FB7D, metrics_for(3, 20));  // ew = round(0.375) = 0
  EXPECT_EQ(rows_at(narrow, 0), range(0, 2));
  const Drawn fill = draw(0x1FB97, metrics_for(10, 21));
  EXPECT_EQ(rows_at(fill, 9), join(range(5, 9), range(15, 20)));
  EXPECT_TRUE(empty(draw(0x1FB93, metrics_for(10, 20))));
  const Drawn half = draw(0x1FB91, metrics_for(10, 20));
  EXPECT_EQ(half.at(3, 9), 255);
  EXPECT_EQ(half.at(3, 10), 128);
}

TEST(SpriteLegacy, CheckerBoardSquaresFollowTheCellShape) {
  const Drawn d = draw(0x1FB95, metrics_for(10, 21));  // eight rows of squares
  const int row_edges[] = {0, 2, 5, 7, 10, 13, 15, 18, 21}, col_edges[] = {0, 2, 5, 7, 10};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c)
      for (int y = row_edges[r]; y < row_edges[r + 1]; ++y)
        for (int x = col_edges[c]; x < col_edges[c + 1]; ++x)
          ASSERT_EQ(d.at(x, y), (r + c) % 2 == 0 ? 255 : 0) << x << "," << y;
  EXPECT_EQ(draw(0x1FB96, metrics_for(10, 21)).at(0, 0), 0);
}

TEST(SpriteLegacy, HatchFillsAreClippedToTheCell) {
  const Drawn d = draw(0x1FB98, metrics_for(10, 21, 1));
  EXPECT_EQ(d.canvas.clip_top, d.canvas.padding_y);
  EXPECT_EQ(d.canvas.clip_right, d.canvas.padding_x);
  EXPECT_GT(d.at(0, 0), 100);  // a line through the upper-left corner
  EXPECT_GT(d.at(-1, 0), 0);   // ink outside is there, but clipped away
  const Drawn none = draw(0x1FB98, metrics_for(10, 20, 6));
  EXPECT_TRUE(empty(none));
  EXPECT_EQ(none.canvas.clip_left, none.canvas.padding_x);
}

TEST(SpriteLegacy, HalvesShadesAndThirds) {
  const Drawn halves = draw(0x1FB9B, metrics_for(9, 19));  // left and right triangles, apex (5, 10)
  EXPECT_GT(halves.at(0, 9), 0);
  EXPECT_GT(halves.at(8, 9), 0);
  EXPECT_EQ(halves.at(4, 1), 0);
  const Drawn shade = draw(0x1FB9E, metrics_for(10, 20));
  EXPECT_EQ(shade.at(9, 19), 128);
  EXPECT_EQ(shade.at(0, 0), 0);
  EXPECT_GT(shade.at(4, 11), 0);
  EXPECT_LT(shade.at(4, 11), 128);  // the hypotenuse
  EXPECT_EQ(cols_at(draw(0x1FBCE, metrics_for(10, 20)), 0), range(0, 6));
  EXPECT_EQ(cols_at(draw(0x1FBCF, metrics_for(10, 20)), 0), range(0, 2));
}

TEST(SpriteLegacy, DiagonalFiguresAndTheirNegatives) {
  const Metrics m = metrics_for(9, 19, 1);
  const Drawn ul = draw(0x1FBA0, m);  // (5, 0) to (0, 10)
  EXPECT_GT(ul.at(4, 0), 100);
  EXPECT_GT(ul.at(0, 9), 100);
  EXPECT_EQ(ul.at(8, 18), 0);
  const Drawn diamond = draw(0x1FBAE, m), negative = draw(0x1FBBF, m);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(negative.at(x, y), 255 - diamond.at(x, y));
  EXPECT_EQ(negative.canvas.clip_top, negative.canvas.padding_y);
  EXPECT_TRUE(same_pixels(draw(0x1FBAF, m), draw(0x2542, m)));
  const Drawn v = draw(0x1FBD8, metrics_for(10, 20, 1));  // upper left to the centre to upper right
  EXPECT_GT(v.at(0, 0), 100);
  EXPECT_GT(v.at(9, 0), 100);
  EXPECT_GT(v.at(5, 9) + v.at(4, 9), 100);
  EXPECT_EQ(v.at(5, 15), 0);
}

TEST(SpriteLegacy, CirclesAndCentredBlocks) {
  const Drawn block = draw(0x1FBE5, metrics_for(9, 19));
  EXPECT_EQ(cols_at(block, 18), range(2, 6));
  EXPECT_EQ(rows_at(block, 4), range(9, 18));
  EXPECT_EQ(cols_at(draw(0x1FBE4, metrics_for(1, 4)), 0), Ints{0});
  const Drawn ring = draw(0x1FBE0, metrics_for(10, 20, 2));  // radius 4 around (5, 0)
  EXPECT_GT(ring.at(5, 4), 128);
  EXPECT_EQ(ring.at(5, 7), 0);
  EXPECT_EQ(ring.at(5, 1), 0);
  EXPECT_EQ(ring.canvas.clip_top, ring.canvas.padding_y);
  const Drawn quarter = draw(0x1FBEF, metrics_for(10, 20));
  EXPECT_EQ(quarter.at(0, 0), 255);
  EXPECT_EQ(quarter.at(9, 9), 0);
  EXPECT_GT(quarter.at(3, 3), 128);
}

// ---- the supplement

TEST(SpriteSupplement, OctantsFromTheTable) {
  const Metrics m = metrics_for(2, 4);
  EXPECT_EQ(draw(0x1CD00, m).art(), "..\n#.\n..\n..\n");
  EXPECT_EQ(draw(0x1CDE5, m).art(), ".#\n##\n##\n##\n");
  EXPECT_EQ(draw(0x1CD00 + 112, m).art(), "##\n##\n##\n#.\n");
  EXPECT_EQ(draw(0x1CD00 + 113, m).art(), "#.\n..\n..\n.#\n");
  const Drawn rows = draw(0x1CDE5, metrics_for(2, 18));  // rows 0-5, 4-9, 9-14, 13-18
  EXPECT_EQ(rows_at(rows, 0), range(4, 17));
  EXPECT_EQ(rows_at(draw(0x1CD00, metrics_for(2, 18)), 0), range(4, 8));
}

TEST(SpriteSupplement, SeparatedQuadrantsAndSextants) {
  const Metrics m = metrics_for(10, 20);
  const Drawn q = draw(0x1CC2F, m);
  EXPECT_EQ(cols_at(q, 5), join(range(1, 3), range(6, 8)));
  EXPECT_EQ(rows_at(q, 2), join(range(1, 8), range(11, 18)));
  const Drawn s = draw(0x1CE8F, m);
  EXPECT_EQ(rows_at(s, 2), join(join(range(1, 4), range(8, 11)), range(15, 18)));
  EXPECT_EQ(cols_at(draw(0x1CC2F, metrics_for(24, 20)), 5), join(range(2, 9), range(14, 21)));
  EXPECT_EQ(cols_at(draw(0x1CC2F, metrics_for(11, 20)), 5), join(range(1, 3), range(7, 9)));  // gap of 3
}

TEST(SpriteSupplement, SixteenthsAndCornerPieces) {
  const Metrics m = metrics_for(8, 16);
  const Drawn one = draw(0x1CE95, m);  // column 1, row 1
  EXPECT_EQ(cols_at(one, 5), range(2, 3));
  EXPECT_EQ(rows_at(one, 2), range(4, 7));
  EXPECT_EQ(cols_at(draw(0x1CEA0, m), 15), range(4, 7));
  const Drawn top = draw(0x1CC1D, metrics_for(10, 1, 1));
  EXPECT_EQ(cols_at(top, 0), range(0, 9));
  const Drawn side = draw(0x1CC1B, metrics_for(10, 20, 1));
  EXPECT_EQ(rows_at(side, 9), range(0, 9));
  EXPECT_EQ(cols_at(side, 9), range(0, 9));
  const Drawn foot = draw(0x1CE19, metrics_for(9, 20, 1));
  EXPECT_EQ(cols_at(foot, 19), range(0, 4));  // the left half leaves the middle column out
  EXPECT_EQ(cols_at(draw(0x1CE17, metrics_for(9, 20, 1)), 19), range(4, 8));
}

TEST(SpriteSupplement, EllipsePiecesJoinAcrossCells) {
  const Drawn left = draw(0x1CE0B, metrics_for(10, 20, 2));  // (10, 1) through (1, 10) to (10, 19)
  EXPECT_GT(left.at(9, 0) + left.at(9, 1), 200);
  EXPECT_GT(left.at(0, 10) + left.at(1, 10), 200);
  EXPECT_GT(left.at(9, 18) + left.at(9, 19), 200);
  EXPECT_EQ(left.at(5, 10), 0);
  const Drawn right = draw(0x1CE0C, metrics_for(10, 20, 2));
  // The right half mirrors the left one, so the two meet at the shared edge.
  for (int y = 0; y < 20; ++y) EXPECT_NEAR(left.at(9, y), right.at(0, y), 16) << y;
}

}  // namespace
}  // namespace halvane::font::sprite
