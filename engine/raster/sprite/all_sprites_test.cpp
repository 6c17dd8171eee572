// Tests over every sprite the face draws: each renders at cell sizes from
// 1 x 2 to 40 x 80 inside its cell, joining glyphs meet pixel for pixel, and
// the contact sheet matches the one a person approved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "raster/testing/contact_sheet.h"
#include "font/shared_grid_set.h"
#include "raster/sprite/draw.h"
#include "raster/sprite/grid_face.h"
#include "raster/testing/sprite_drawing.h"
#include "test_paths.h"

namespace halvane::font::sprite {
namespace {

using testing::all_sprite_codepoints;
using testing::draw;
using testing::Drawn;
using testing::metrics_for;

// A set of sizes rather than every size from 1 x 2 to 40 x 80, so the test
// stays quick under the sanitizers. Each kind of edge keeps one size or more:
// every width up to 8 and odd and even larger ones at the usual 1:2 shape,
// the smallest and largest cells, odd heights, squat and tall cells, and
// lines thicker than the cell across one side (5 x 9, 3 x 80, 10 x 20 at 4),
// across both (1 x 2 at 3) and thick ones that still fit (40 x 80 at 9).
std::vector<Metrics> test_sizes() {
  std::vector<Metrics> out;
  for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 12u, 25u, 31u, 40u}) out.push_back(metrics_for(w, 2 * w));
  for (auto [w, h] : {std::pair{9u, 19u}, {10, 21}, {11, 23}, {17, 35}, {13, 17}, {7, 7}, {40, 41}, {3, 80},
                      {40, 2}, {2, 2}, {1, 3}})
    out.push_back(metrics_for(w, h));
  for (auto [w, h, t] : {std::tuple{1u, 2u, 3u}, {10, 20, 4}, {40, 80, 9}, {5, 9, 6}})
    out.push_back(metrics_for(w, h, t));
  return out;
}

// Strokes whose butt ends run past the cell corners (the trim keeps that
// ink): they may reach a line width beyond the cell.
bool reaches_past_corners(uint32_t cp) {
  return (cp >= 0x2571 && cp <= 0x2573) || cp == 0xE0B9 || cp == 0xE0BB || cp == 0xE0BD || cp == 0xE0BF ||
         (cp >= 0x1FBA0 && cp <= 0x1FBAE) || (cp >= 0x1FBD0 && cp <= 0x1FBDF);
}
// Rounded corners end half a pixel past the edge when the light line is off
// the cell's centre by half a pixel (the corner's radius is half the cell).
bool rounds_past_edge(uint32_t cp) { return (cp >= 0x256D && cp <= 0x2570) || (cp >= 0xF5D6 && cp <= 0xF5ED); }
// The chevrons' miter joins point into the margin.
bool mitres_into_margin(uint32_t cp) { return cp == 0xE0B1 || cp == 0xE0B3; }

TEST(AllSprites, EveryMappedCodepointDrawsInsideItsCell) {
  const std::vector<uint32_t> cps = all_sprite_codepoints();
  ASSERT_GT(cps.size(), 1000u);
  std::set<uint32_t> outside;
  for (const Metrics& m : test_sizes()) {
    for (uint32_t cells : {1u, 2u}) {
      if (cells == 2 && m.cell_width % 3 != 1) continue;  // two-cell glyphs at some of the sizes
      for (uint32_t cp : cps) {
        Drawn d = draw(cp, m, cells);
        ASSERT_EQ(d.error, raster::Error::None) << std::hex << cp << std::dec << " at " << m.cell_width << "x"
                                                << m.cell_height;
        if (cp >= kSpriteFirst || mitres_into_margin(cp)) continue;  // decorations and cursors may leave the cell
        // Lines thicker than the cell has room for are placed as usual and spill over its edges.
        const int64_t t = m.box_thickness;
        const bool lines_fit = 3 * t <= int64_t(m.cell_width) && 3 * t <= int64_t(m.cell_height);
        const int64_t reach = std::max({reaches_past_corners(cp) ? t + 1 : 0, rounds_past_edge(cp) ? int64_t(1) : 0,
                                        lines_fit ? int64_t(0) : 3 * t});
        // What reaches the glyph is what the trim keeps.
        Canvas& c = d.canvas;
        c.trim();
        if (c.region_width() == 0 || c.region_height() == 0) continue;
        const int64_t left = int64_t(c.clip_left) - c.padding_x, top = int64_t(c.clip_top) - c.padding_y;
        const int64_t right = left + c.region_width(), bottom = top + c.region_height();
        if (left < -reach || top < -reach || right > int64_t(d.width) + reach || bottom > int64_t(d.height) + reach) {
          if (outside.insert(cp).second)
            ADD_FAILURE() << std::hex << "U+" << cp << std::dec << " at " << m.cell_width << "x" << m.cell_height
                          << " t " << t << " inks columns " << left << " to " << right << ", rows " << top << " to "
                          << bottom;
        }
      }
    }
  }
}

// What lies on each edge of a glyph that joins its neighbours: a line style
// for box drawing and its relatives, a covered stretch for blocks.
struct Edges {
  enum { up, right, down, left };
  int family = 0;  // 1 lines, 2 blocks
  bool curved = false;  // anti-aliased: its edge matches where it is more than half inked
  uint32_t style[4] = {0, 0, 0, 0};
  double from[4] = {0, 0, 0, 0}, to[4] = {0, 0, 0, 0};
  bool joins(const Edges& other, int mine, int theirs) const {
    if (family != other.family) return false;
    if (family == 1) return style[mine] != 0 && style[mine] == other.style[theirs];
    return to[mine] > from[mine] && from[mine] == other.from[theirs] && to[mine] == other.to[theirs];
  }
};

std::map<uint32_t, Edges> joining_glyphs() {
  std::map<uint32_t, Edges> out;
  auto lines = [&](uint32_t cp, uint32_t u, uint32_t r, uint32_t d, uint32_t l) {
    Edges e;
    e.family = 1;
    e.style[0] = u, e.style[1] = r, e.style[2] = d, e.style[3] = l;
    out[cp] = e;
  };
  for (uint32_t cp = 0x2500; cp <= 0x257F; ++cp) {
    const draw::box::Lines ls = draw::box::lines_of(cp);
    if (ls.bits != 0) lines(cp, uint32_t(ls.up()), uint32_t(ls.right()), uint32_t(ls.down()), uint32_t(ls.left()));
  }
  lines(0x1FBAF, 2, 1, 2, 1);
  // The rounded corners end in the light lines' bands; their curves may reach
  // the edge, which takes off a little coverage there.
  lines(0x256D, 0, 1, 1, 0);
  lines(0x256E, 0, 0, 1, 1);
  lines(0x256F, 1, 0, 0, 1);
  lines(0x2570, 1, 1, 0, 0);
  for (uint32_t cp = 0x256D; cp <= 0x2570; ++cp) out[cp].curved = true;
  lines(0xF5D0, 0, 1, 0, 1);
  lines(0xF5D1, 1, 0, 1, 0);

  using Span = std::pair<double, double>;
  auto blocks = [&](uint32_t cp, Span u, Span r, Span d, Span l) {
    const Span e[4] = {u, r, d, l};
    Edges g;
    g.family = 2;
    for (int i = 0; i < 4; ++i) g.from[i] = e[i].first, g.to[i] = e[i].second;
    out[cp] = g;
  };
  const Span none{0, 0}, all{0, 1};
  blocks(0x2580, all, Span{0, 0.5}, none, Span{0, 0.5});
  for (uint32_t k = 1; k <= 7; ++k) blocks(0x2580 + k, none, Span{1 - k / 8.0, 1}, all, Span{1 - k / 8.0, 1});
  blocks(0x2588, all, all, all, all);
  for (uint32_t k = 1; k <= 7; ++k) {
    const double f = (8 - k) / 8.0;
    blocks(0x2588 + k, Span{0, f}, none, Span{0, f}, all);
  }
  blocks(0x2590, Span{0.5, 1}, all, Span{0.5, 1}, none);
  blocks(0x2594, all, Span{0, 0.125}, none, Span{0, 0.125});
  blocks(0x2595, Span{0.875, 1}, all, Span{0.875, 1}, none);
  static constexpr int kQuarters[10] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};  // 1 UL, 2 UR, 4 LL, 8 LR
  for (uint32_t i = 0; i < 10; ++i) {
    const int q = kQuarters[i];
    auto span = [](bool first, bool second) {
      return first && second ? Span{0, 1} : first ? Span{0, 0.5} : second ? Span{0.5, 1} : Span{0, 0};
    };
    blocks(0x2596 + i, span(q & 1, q & 2), span(q & 2, q & 8), span(q & 4, q & 8), span(q & 1, q & 4));
  }
  return out;
}

TEST(AllSprites, NeighbouringBoxAndBlockGlyphsMeetPixelForPixel) {
  const std::map<uint32_t, Edges> glyphs = joining_glyphs();
  size_t pairs = 0;
  // Cells with room for every line weight away from the edges: in a smaller
  // one a heavy or double line touches the edge it runs along.
  for (auto [w, h, t] : {std::tuple{10u, 20u, 1u}, {9, 19, 1}, {11, 23, 2}, {7, 15, 1}, {16, 33, 3}, {40, 80, 5},
                         {6, 12, 1}, {8, 17, 2}, {8, 8, 2}}) {
    const Metrics m = metrics_for(w, h, t);
    std::map<uint32_t, Drawn> drawn;
    for (const auto& [cp, e] : glyphs) drawn.emplace(cp, draw(cp, m));
    for (const auto& [a, ea] : glyphs)
      for (const auto& [b, eb] : glyphs) {
        const Drawn &da = drawn.at(a), &db = drawn.at(b);
        const bool exact = !ea.curved && !eb.curved;
        auto same = [exact](uint8_t p, uint8_t q) { return exact ? p == q : (p >= 128) == (q >= 128); };
        if (ea.joins(eb, Edges::right, Edges::left)) {
          ++pairs;
          for (int32_t y = 0; y < int32_t(h); ++y)
            ASSERT_TRUE(same(da.at(int32_t(w) - 1, y), db.at(0, y)))
                << std::hex << "U+" << a << " then U+" << b << std::dec << " row " << y << " at " << w << "x" << h;
        }
        if (ea.joins(eb, Edges::down, Edges::up)) {
          ++pairs;
          for (int32_t x = 0; x < int32_t(w); ++x)
            ASSERT_TRUE(same(da.at(x, int32_t(h) - 1), db.at(x, 0)))
                << std::hex << "U+" << a << " over U+" << b << std::dec << " column " << x << " at " << w << "x" << h;
        }
      }
  }
  EXPECT_GT(pairs, 10000u);
}

uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Every sprite's whole canvas (margins and clip edges included) at one size.
uint64_t checksum(const std::vector<uint32_t>& cps, const Metrics& m) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t cp : cps) {
    const Drawn d = draw(cp, m);
    const uint32_t head[] = {cp, d.canvas.clip_top, d.canvas.clip_left, d.canvas.clip_right, d.canvas.clip_bottom};
    h = fnv1a(h, head, sizeof head);
    h = fnv1a(h, d.canvas.surface.bytes(), d.canvas.surface.byte_length());
  }
  return h;
}

// The cells the terminal meets most: JetBrains Mono at 11 and 13 points on
// a 96 dpi display, with the metrics the font grid gives them.
Metrics grid_cell(float points) {
  SharedGridSet set(grid_face());
  set.discover = false;
  auto ref = set.ref(config::Config{}, FaceSize{points, 96, 96});
  EXPECT_TRUE(ref.ok());
  return sprite_metrics(ref->grid->metrics);
}

TEST(AllSprites, ContactSheetMatchesTheApprovedOne) {
  const std::vector<uint32_t> cps = all_sprite_codepoints();
  // The two sizes of old, a tiny, an odd, the largest cell, and the usual ones.
  const Metrics sizes[] = {metrics_for(10, 20, 1), metrics_for(17, 35, 2), metrics_for(2, 4), metrics_for(7, 15),
                           metrics_for(40, 80),    grid_cell(11),          grid_cell(13)};
  // Looked at in the sheet and approved by a person (the first two on
  // 2026-12-16, the others on 2026-12-17). A change to any sprite changes
  // these: look at the new sheet before updating them.
  const uint64_t approved[] = {17187549334868316209ull, 17693570492883535143ull, 4521914870942826726ull,
                               3273719626763745246ull,  13476172874873233295ull, 14726896285837495622ull,
                               12191557166889693550ull};
  static_assert(std::size(approved) == std::size(sizes));
  bool changed = false;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const uint64_t sum = checksum(cps, sizes[i]);
    changed |= sum != approved[i];
    EXPECT_EQ(sum, approved[i]) << "sprites at " << sizes[i].cell_width << "x" << sizes[i].cell_height << " changed";
  }
  // The sheet is for the person who looks at a change.
  if (!changed) return;
  const testing::Sheet sheet = testing::contact_sheet(cps, sizes, 48);
  const std::string path = std::string(HALVANE_BINARY_DIR) + "/sprite_contact_sheet.png";
  std::string error;
  ASSERT_TRUE(testing::write_gray_png(path, sheet, &error)) << error;
  ADD_FAILURE() << "look at " << path;
}

}  // namespace
}  // namespace halvane::font::sprite
