/*
 * Checks grid sizes, padding balancing and point conversions against tables of expected values.
 * Surfaces are built by make, and a loop runs the rows of each table, printing the row's name on a
 * mismatch and going on to the next row. The usual cell is 10 x 20 pixels, so columns and rows
 * come out different and swapped axes would show.
 */
#include "renderer/size.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane::renderer::size {
namespace {

using Balance = config::WindowPaddingBalance;
using Space = Coordinate::Space;

Size make(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, Padding p) {
  Size s;
  s.screen = {w, h};
  s.cell = {cw, ch};
  s.padding = p;
  return s;
}

// Padding lists top, bottom, left, right; two pixels a side take 4 from each axis.
constexpr Padding kTwo{2, 2, 2, 2};

TEST(GridSize, FitsTheCellsInsideThePadding) {
  struct Case {
    const char* name;
    Size size;
    GridSize grid;
  };
  // (800 - 4) / 10 is 79.6, hence 79 columns, and (600 - 4) / 20 gives 29 rows. A grid has at
  // least one cell on each axis, even when none fits, and it stops at the ceiling: 65535 / 4 alone
  // would be 16383 columns.
  const Case cases[] = {
      {"800x600 cell 10x20 padding 2", make(800, 600, 10, 20, kTwo), {79, 29}},
      {"one pixel wider keeps 79 columns", make(801, 600, 10, 20, kTwo), {79, 29}},
      {"padding wider than the screen", make(10, 600, 10, 20, {2, 2, 40, 40}), {1, 29}},
      {"screen smaller than a cell", make(5, 7, 10, 20, {}), {1, 1}},
      {"exact fit", make(100, 100, 10, 20, {}), {10, 5}},
      {"a surface beyond any screen stops at 1024 x 512 cells", make(65535, 65535, 4, 8, {}), {1024, 512}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.size.grid(), c.grid) << c.name;
}

TEST(BalancePadding, CentresOrKeepsTheGridNearTheTop) {
  struct Case {
    const char* name;
    Size size;
    Padding explicit_padding;
    Balance mode;
    Padding balanced;  // top, bottom, left, right
  };
  // The cells are counted with the explicit padding: 79 x 29 cover 790 x 580 pixels, leaving 10
  // and 20, halved to 5 and 10. Mode true_ caps the top at (2 + 10 + 2) / 2 = 7 and moves the
  // other 3 to the bottom, making 13. On the 6-pixel screen the single column overhangs, and its
  // negative leftover counts as 0.
  const Case cases[] = {
      {"equal", make(800, 600, 10, 20, {}), kTwo, Balance::equal, {10, 10, 5, 5}},
      {"true caps the top at 7", make(800, 600, 10, 20, {}), kTwo, Balance::true_, {7, 13, 5, 5}},
      {"odd leftover pixel stays outside", make(801, 600, 10, 20, {}), kTwo, Balance::equal, {10, 10, 5, 5}},
      {"narrower than one cell", make(6, 600, 10, 20, {}), {2, 2, 40, 40}, Balance::equal, {10, 10, 0, 0}},
      {"true with a small leftover does not shift", make(800, 590, 10, 20, {}), kTwo, Balance::true_,
       {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    Size s = c.size;
    balance_padding(s, c.explicit_padding, c.mode);
    EXPECT_EQ(s.padding, c.balanced) << c.name;
    EXPECT_EQ(s.screen, c.size.screen) << c.name;
  }
}

struct Conversion {
  const char* name;
  Coordinate from;
  Space to;
  Coordinate expected;
};

TEST(Coordinate, ConvertsBetweenSpaces) {
  const Size s = make(800, 600, 10, 20, {10, 10, 5, 5});
  // 790 x 580 pixels remain inside the padding, so the last cell is 78,28; x 799 gives (799 - 5) /
  // 10 = 79 and is clamped. Terminal targets keep negative values.
  const Conversion cases[] = {
      {"inside the left and top padding", Coordinate::surface(4, 9), Space::grid, Coordinate::grid(0, 0)},
      {"bottom-right corner clamps to the last cell", Coordinate::surface(799, 599), Space::grid,
       Coordinate::grid(78, 28)},
      {"grid to terminal", Coordinate::grid(3, 2), Space::terminal, Coordinate::terminal(30, 40)},
      {"grid to surface", Coordinate::grid(3, 2), Space::surface, Coordinate::surface(35, 50)},
      {"terminal to grid", Coordinate::terminal(25, 41), Space::grid, Coordinate::grid(2, 2)},
      {"surface to terminal may go negative", Coordinate::surface(1, 2), Space::terminal,
       Coordinate::terminal(-4, -8)},
      {"NaN counts as 0", Coordinate::surface(std::nan(""), 55), Space::grid, Coordinate::grid(0, 2)},
      {"far beyond the screen", Coordinate::surface(1e12, 1e12), Space::grid, Coordinate::grid(78, 28)},
      {"own space is unchanged, not clamped", Coordinate::grid(500, 500), Space::grid, Coordinate::grid(500, 500)},
  };
  for (const Conversion& c : cases) EXPECT_EQ(c.from.convert(c.to, s), c.expected) << c.name;
}

// Each side's padding counts only where it lies: the top and left move the
// grid, the bottom and right only bound it.
TEST(Coordinate, UnevenPaddingMovesTheGridByItsTopAndLeft) {
  const Size s = make(800, 600, 10, 20, {.top = 30, .bottom = 2, .left = 3, .right = 17});
  // (800 - 3 - 17) / 10 gives 78 columns and (600 - 30 - 2) / 20 gives 28 rows, so the last cell
  // is 77,27.
  const Conversion cases[] = {
      {"surface to terminal", Coordinate::surface(100, 55), Space::terminal, Coordinate::terminal(97, 25)},
      {"terminal to surface", Coordinate::terminal(97, 25), Space::surface, Coordinate::surface(100, 55)},
      {"surface to grid", Coordinate::surface(100, 55), Space::grid, Coordinate::grid(9, 1)},
      {"grid to surface", Coordinate::grid(3, 2), Space::surface, Coordinate::surface(33, 70)},
      {"last row and column", Coordinate::surface(799, 599), Space::grid, Coordinate::grid(77, 27)},
  };
  for (const Conversion& c : cases) EXPECT_EQ(c.from.convert(c.to, s), c.expected) << c.name;
}

TEST(Coordinate, GridWithoutRoomForACellMapsToTheFirstCell) {
  // No whole cell fits, so the conversion counts 0 cells and has to avoid a last index of 0 - 1.
  const Size s = make(8, 8, 10, 20, {});
  EXPECT_EQ(Coordinate::surface(7, 7).convert(Space::grid, s), Coordinate::grid(0, 0));
}

}  // namespace
}  // namespace halvane::renderer::size
