/*
 * Compares the rectangles produced for small colour grids, printed as text, with the expected
 * strings. The order of the rectangles matters too: rows from the top, runs from the left.
 */
#include "renderer/cell_bg_rects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::renderer {
namespace {

using shaders::CellBg;
using shaders::CellBgRect;

// Blue has alpha 128, so the cases also show that a partly transparent colour still gets a
// rectangle.
constexpr CellBg kNone{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 128};

// Prints left,top then right,bottom and the colour name; " ?" marks a colour the tests did not
// supply.
std::string str(const std::vector<CellBgRect>& rects) {
  std::string text;
  for (const CellBgRect& r : rects) {
    text += "[" + std::to_string(r.bounds[0]) + "," + std::to_string(r.bounds[1]) + " " + std::to_string(r.bounds[2]) +
            "," + std::to_string(r.bounds[3]) + (r.color == kRed ? " red" : r.color == kBlue ? " blue" : " ?") + "]";
  }
  return text;
}

// Three columns, two rows of 10 x 20 cells; the screen reaches 4 pixels
// past the grid on the left and top, 6 on the right and bottom.
TEST(CellBgRects, RunsOfOneColourAndTheEdgesThePaddingTakes) {
  using E = shaders::Uniforms::PaddingExtend;
  struct Case {
    const char* what;
    std::vector<CellBg> cells;
    uint8_t extend;
    std::string want;
  };
  // In the second case the two red cells merge into 0 to 20 and the blue one covers 20 to 30. On
  // the next row the single blue cell spans 10 to 20, from y 20 to 40. With an extend bit set, an
  // outer edge moves to the screen's edge, such as 0 to -4 or 30 to 36.
  const std::vector<Case> cases = {
      {"no backgrounds", {kNone, kNone, kNone, kNone, kNone, kNone}, 0, ""},
      {"a run of two and one cell", {kRed, kRed, kBlue, kNone, kBlue, kNone}, 0,
       "[0,0 20,20 red][20,0 30,20 blue][10,20 20,40 blue]"},
      {"equal colours on two rows stay two runs", {kRed, kNone, kNone, kRed, kNone, kNone}, 0,
       "[0,0 10,20 red][0,20 10,40 red]"},
      {"the left padding", {kRed, kNone, kNone, kNone, kNone, kBlue}, E::left, "[-4,0 10,20 red][20,20 30,40 blue]"},
      {"the right padding", {kRed, kNone, kNone, kNone, kNone, kBlue}, E::right, "[0,0 10,20 red][20,20 36,40 blue]"},
      {"the top padding", {kRed, kNone, kNone, kNone, kNone, kBlue}, E::up, "[0,-4 10,20 red][20,20 30,40 blue]"},
      {"the bottom padding", {kRed, kNone, kNone, kNone, kNone, kBlue}, E::down, "[0,0 10,20 red][20,20 30,46 blue]"},
      {"a corner only with both of its sides", {kRed, kNone, kNone, kNone, kNone, kBlue}, E::left | E::up,
       "[-4,-4 10,20 red][20,20 30,40 blue]"},
      {"every side", {kRed, kRed, kRed, kBlue, kBlue, kBlue}, E::left | E::right | E::up | E::down,
       "[-4,-4 36,20 red][-4,20 36,46 blue]"},
      {"an edge cell without a background leaves its padding", {kNone, kRed, kNone, kNone, kNone, kNone},
       E::left | E::right | E::up, "[10,-4 20,20 red]"},
  };
  for (const Case& c : cases) {
    const CellGrid grid{3, 2, 10, 20, c.extend, -4, -4, 36, 46};
    std::vector<CellBgRect> rects;
    cell_bg_rects(c.cells, grid, rects);
    EXPECT_EQ(str(rects), c.want) << c.what;
  }
}

TEST(CellBgRects, TooFewCellsDrawNothing) {
  // Starts with one rectangle in the list, so an empty result proves that the early return still
  // clears it.
  std::vector<CellBgRect> rects{{}};
  // Five colours for a grid that needs 3 x 2 = 6.
  cell_bg_rects(std::vector<CellBg>(5, kRed), {3, 2, 10, 20, 0, 0, 0, 30, 40}, rects);
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace halvane::renderer
