#pragma once
// What the frame tests ask of a terminal view's edges, on X11 and on
// Wayland alike: down each edge, away from the box's round corners, the
// view's outermost pixels are the terminal's, the pixels just outside it
// are the page's as they are with the view hidden, and there the box's own
// edge lies. No slack: a one-pixel column fails it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace desktop_test {

// Whether every channel of `p` is within `tolerance` of `colour`'s (0xRRGGBB).
inline bool near(uint32_t p, uint32_t colour, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// `shown` and `hidden`: pictures (at(x, y) gives 0xRRGGBB) of the same
// window with the view of `background` at x, y, width × height and without.
template <class Picture>
void expect_view_covers_its_box(const Picture& shown, const Picture& hidden, int x, int y, int width, int height,
                                uint32_t background) {
  struct Edge {
    const char* name;
    int inside, outside_dx, outside_dy;
    bool vertical;
  };
  const Edge edges[] = {{"left", x, -1, 0, true},
                        {"right", x + width - 1, 1, 0, true},
                        {"top", y, 0, -1, false},
                        {"bottom", y + height - 1, 0, 1, false}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(std::string(e.name) + " edge of the view at " + std::to_string(x) + "," + std::to_string(y) + " " +
                 std::to_string(width) + "x" + std::to_string(height));
    const int length = e.vertical ? height : width;
    int wrong_inside = 0, wrong_outside = 0, box_elsewhere = 0, first = -1;
    for (int i = length / 4; i < length * 3 / 4; ++i) {
      const int px = e.vertical ? e.inside : x + i, py = e.vertical ? y + i : e.inside;
      const int ox = px + e.outside_dx, oy = py + e.outside_dy;
      const bool bad_inside = !near(shown.at(px, py), background, 2);
      const bool bad_outside = shown.at(ox, oy) != hidden.at(ox, oy);
      // Hidden, the box's border is where the view's edge was, and not beyond.
      const bool moved = near(hidden.at(px, py), hidden.at(ox, oy), 8);
      wrong_inside += bad_inside, wrong_outside += bad_outside, box_elsewhere += moved;
      if (first < 0 && (bad_inside || bad_outside || moved)) first = i;
    }
    EXPECT_EQ(wrong_inside, 0) << "pixels of the view's edge not the terminal's, the first " << first;
    EXPECT_EQ(wrong_outside, 0) << "pixels just outside the view not the page's, the first " << first;
    EXPECT_EQ(box_elsewhere, 0) << "pixels where the box's edge is not the view's, the first " << first;
  }
}

}  // namespace desktop_test
