// The corner triangles of the geometric shapes, solid and outlined, always
// one cell in size whatever width they are drawn at.
#include "raster/sprite/draw.h"

namespace halvane::font::sprite::draw::geometric_shapes {

namespace {

// The three corners are kept in the order they are joined; the solid and outlined forms share
// them.
struct Tri {
  Point a, b, c;
};

// Vertices in cell fractions.
Tri corner_triangle(uint32_t cp, double w, double h) {
  // The vertices come out in the unit of w and h, which both callers give in pixels, with y
  // growing downwards. In an 8 by 16 cell 0x25E2 gives (0, 16), (8, 16), (8, 0).
  switch (cp) {
    case 0x25E2: return {{0, h}, {w, h}, {w, 0}};
    case 0x25E3: return {{0, 0}, {0, h}, {w, h}};
    case 0x25E4: return {{0, 0}, {0, h}, {w, 0}};
    case 0x25E5: return {{0, 0}, {w, h}, {w, 0}};
    case 0x25F8: return {{0, 0}, {0, h}, {w, 0}};
    case 0x25F9: return {{0, 0}, {w, h}, {w, 0}};
    case 0x25FA: return {{0, 0}, {0, h}, {w, h}};
    default: return {{0, h}, {w, h}, {w, 0}};  // U+25FF
  }
}

Error outline(uint32_t cp, Canvas& c, const Metrics& m) {
  const Tri t = corner_triangle(cp, m.cell_width, m.cell_height);
  raster::Path path;
  // The padding goes in as a translation before the first point, so the vertices below can stay
  // relative to the cell.
  path.transformation.x0 = c.padding_x;
  path.transformation.y0 = c.padding_y;
  Error e = path.move_to(t.a.x, t.a.y);
  if (e == Error::None) e = path.line_to(t.b.x, t.b.y);
  if (e == Error::None) e = path.line_to(t.c.x, t.c.y);
  // Closing the path strokes the third side too; left open, the outline would lack the edge from c
  // back to a.
  if (e == Error::None) e = path.close_path();
  if (e != Error::None) return e;
  return c.inner_stroke_path(path, Canvas::line_options(m.box_thickness));
}

}  // namespace

HALVANE_SPRITE_DRAW_FN(draw25E2_25E5) {
  (void)width, (void)height;
  const Tri t = corner_triangle(codepoint, metrics.cell_width, metrics.cell_height);
  return canvas.triangle(t.a, t.b, t.c);
}

HALVANE_SPRITE_DRAW_FN(draw25F8_25FA) {
  (void)width, (void)height;
  return outline(codepoint, canvas, metrics);
}

HALVANE_SPRITE_DRAW_FN(draw25FF) {
  (void)codepoint, (void)width, (void)height;
  return outline(0x25FF, canvas, metrics);
}

}  // namespace halvane::font::sprite::draw::geometric_shapes
