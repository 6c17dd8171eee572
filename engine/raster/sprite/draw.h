// The draw functions of the sprite face, one namespace per Unicode block, and
// the helpers several of them share. Every draw function has the DrawFn shape.
#pragma once

#include <cstdint>

#include "raster/sprite/canvas.h"
#include "raster/sprite/metrics.h"

namespace halvane::font::sprite::draw {

#define HALVANE_SPRITE_DRAW_FN(name) \
  Error name(uint32_t codepoint, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& metrics)

namespace common {
// Named fractions of the cell size.
namespace fraction {
inline constexpr double zero = 0, one_eighth = 0.125, one_quarter = 0.25, three_eighths = 0.375, half = 0.5,
                        five_eighths = 0.625, three_quarters = 0.75, seven_eighths = 0.875, one_third = 1.0 / 3.0,
                        two_thirds = 2.0 / 3.0, full = 1;
}
// A pixel-aligned rectangle between fractions of the cell: x0, y0 are start
// edges and x1, y1 end edges, rounded so that neighbouring fills meet.
void fill(const Metrics& metrics, Canvas& canvas, double x0, double x1, double y0, double y1);
// The light line through the middle of the cell.
void hline_middle(const Metrics& metrics, Canvas& canvas);
void vline_middle(const Metrics& metrics, Canvas& canvas);
}  // namespace common

namespace block {
HALVANE_SPRITE_DRAW_FN(draw2580_259F);
}

namespace braille {
HALVANE_SPRITE_DRAW_FN(draw2800_28FF);
}

namespace box {
enum class Style : uint8_t { none = 0, light = 1, heavy = 2, double_ = 3 };
// Four 2-bit arm styles from the low bits: up, right, down, left.
struct Lines {
  uint8_t bits = 0;
  Style up() const { return Style(bits & 3); }
  Style right() const { return Style((bits >> 2) & 3); }
  Style down() const { return Style((bits >> 4) & 3); }
  Style left() const { return Style((bits >> 6) & 3); }
  static Lines of(Style up, Style right, Style down, Style left) {
    return {uint8_t(uint8_t(up) | uint8_t(right) << 2 | uint8_t(down) << 4 | uint8_t(left) << 6)};
  }
};
enum class Corner : uint8_t { down_right, down_left, up_left, up_right };

HALVANE_SPRITE_DRAW_FN(draw2500_257F);
void lines_char(const Metrics& metrics, Canvas& canvas, Lines lines);
void dash_horizontal(const Metrics& metrics, Canvas& canvas, uint32_t count, uint32_t thickness, uint32_t gap);
void dash_vertical(const Metrics& metrics, Canvas& canvas, uint32_t count, uint32_t thickness, uint32_t gap);
Error arc(const Metrics& metrics, Canvas& canvas, Corner corner);
Error light_diagonal_upper_right_to_lower_left(const Metrics& metrics, Canvas& canvas);
Error light_diagonal_upper_left_to_lower_right(const Metrics& metrics, Canvas& canvas);
// The Lines value the box-drawing table gives a codepoint (0 for the special ones).
Lines lines_of(uint32_t codepoint);
}  // namespace box

// Underlines, strikethrough, overline and cursors.
namespace decoration {
HALVANE_SPRITE_DRAW_FN(underline);
HALVANE_SPRITE_DRAW_FN(underline_double);
HALVANE_SPRITE_DRAW_FN(underline_dotted);
HALVANE_SPRITE_DRAW_FN(underline_dashed);
HALVANE_SPRITE_DRAW_FN(underline_curly);
HALVANE_SPRITE_DRAW_FN(strikethrough);
HALVANE_SPRITE_DRAW_FN(overline);
HALVANE_SPRITE_DRAW_FN(cursor_rect);
HALVANE_SPRITE_DRAW_FN(cursor_hollow_rect);
HALVANE_SPRITE_DRAW_FN(cursor_bar);
HALVANE_SPRITE_DRAW_FN(cursor_underline);
}  // namespace decoration

namespace geometric_shapes {
HALVANE_SPRITE_DRAW_FN(draw25E2_25E5);
HALVANE_SPRITE_DRAW_FN(draw25F8_25FA);
HALVANE_SPRITE_DRAW_FN(draw25FF);
}  // namespace geometric_shapes

namespace powerline {
HALVANE_SPRITE_DRAW_FN(drawE0B0);
HALVANE_SPRITE_DRAW_FN(drawE0B1);
HALVANE_SPRITE_DRAW_FN(drawE0B2);
HALVANE_SPRITE_DRAW_FN(drawE0B3);
HALVANE_SPRITE_DRAW_FN(drawE0B4);
HALVANE_SPRITE_DRAW_FN(drawE0B5);
HALVANE_SPRITE_DRAW_FN(drawE0B6);
HALVANE_SPRITE_DRAW_FN(drawE0B7);
HALVANE_SPRITE_DRAW_FN(drawE0B8);
HALVANE_SPRITE_DRAW_FN(drawE0B9);
HALVANE_SPRITE_DRAW_FN(drawE0BA);
HALVANE_SPRITE_DRAW_FN(drawE0BB);
HALVANE_SPRITE_DRAW_FN(drawE0BC);
HALVANE_SPRITE_DRAW_FN(drawE0BE);
HALVANE_SPRITE_DRAW_FN(drawE0D2);
HALVANE_SPRITE_DRAW_FN(drawE0D4);
// The whole surface mirrored left to right, clip edges swapped.
Error mirror(Canvas& canvas);
}  // namespace powerline

namespace branch {
enum class Fade : uint8_t { horizontal_out, horizontal_in, vertical_out, vertical_in };
struct Node {
  bool up = false, right = false, down = false, left = false, filled = false;
};
HALVANE_SPRITE_DRAW_FN(drawF5D0_F60D);
void fading_line(const Metrics& metrics, Canvas& canvas, Fade fade);
void branch_node(const Metrics& metrics, Canvas& canvas, Node node);
}  // namespace branch

namespace symbols_for_legacy_computing {
enum class Edge : uint8_t { left, top, right, bottom };
enum Corners : uint8_t { upper_left = 1, upper_right = 2, lower_left = 4, lower_right = 8 };
enum class Position : uint8_t { top, right, bottom, left };
struct RefPoint {
  double fx, fy;  // 0, 1/2 or 1 of the cell width and height
};

HALVANE_SPRITE_DRAW_FN(draw1FB00_1FB3B);
HALVANE_SPRITE_DRAW_FN(draw1FB3C_1FB67);
HALVANE_SPRITE_DRAW_FN(draw1FB68_1FB6F);
HALVANE_SPRITE_DRAW_FN(draw1FB70_1FB75);
HALVANE_SPRITE_DRAW_FN(draw1FB76_1FB7B);
HALVANE_SPRITE_DRAW_FN(draw1FB7C_1FB97);
HALVANE_SPRITE_DRAW_FN(draw1FB98);
HALVANE_SPRITE_DRAW_FN(draw1FB99);
HALVANE_SPRITE_DRAW_FN(draw1FB9A_1FB9F);
HALVANE_SPRITE_DRAW_FN(draw1FBA0_1FBAE);
HALVANE_SPRITE_DRAW_FN(draw1FBAF);
HALVANE_SPRITE_DRAW_FN(draw1FBBD);
HALVANE_SPRITE_DRAW_FN(draw1FBBE);
HALVANE_SPRITE_DRAW_FN(draw1FBBF);
HALVANE_SPRITE_DRAW_FN(draw1FBCE);
HALVANE_SPRITE_DRAW_FN(draw1FBCF);
HALVANE_SPRITE_DRAW_FN(draw1FBD0_1FBDF);
HALVANE_SPRITE_DRAW_FN(draw1FBE0_1FBEF);

Error edge_triangle(uint32_t w, uint32_t h, Canvas& canvas, Edge edge);
void checkerboard_fill(const Metrics& metrics, Canvas& canvas, uint32_t parity);
void corner_diagonal_lines(const Metrics& metrics, Canvas& canvas, uint8_t corners);
void cell_diagonal(const Metrics& metrics, Canvas& canvas, RefPoint from, RefPoint to);
void circle(const Metrics& metrics, Canvas& canvas, Position position);
// The complement of the figure within the cell: inverted, margins clipped away.
void negative(Canvas& canvas);
}  // namespace symbols_for_legacy_computing

namespace symbols_for_legacy_computing_supplement {
enum class Quarter : uint8_t { upper_left, upper_right, lower_left, lower_right };
HALVANE_SPRITE_DRAW_FN(draw1CC1B_1CC1E);
HALVANE_SPRITE_DRAW_FN(draw1CC21_1CC2F);
HALVANE_SPRITE_DRAW_FN(draw1CC30_1CC3F);
HALVANE_SPRITE_DRAW_FN(draw1CD00_1CDE5);
HALVANE_SPRITE_DRAW_FN(draw1CE00);
HALVANE_SPRITE_DRAW_FN(draw1CE01);
HALVANE_SPRITE_DRAW_FN(draw1CE0B);
HALVANE_SPRITE_DRAW_FN(draw1CE0C);
HALVANE_SPRITE_DRAW_FN(draw1CE16_1CE19);
HALVANE_SPRITE_DRAW_FN(draw1CE51_1CE8F);
HALVANE_SPRITE_DRAW_FN(draw1CE90_1CEAF);
Error circle_piece(Canvas& canvas, uint32_t W, uint32_t H, const Metrics& metrics, Quarter quarter, double X, double Y,
                   double A, double B);
}  // namespace symbols_for_legacy_computing_supplement

}  // namespace halvane::font::sprite::draw
