#include "raster/sprite/grid_face.h"

#include <algorithm>
#include <cstring>

namespace halvane::font::sprite {

Metrics spriteMetrics(const font::Metrics& m) {
  Metrics s;
  s.cell_width = m.cell_width;
  s.cell_height = m.cell_height;
  s.underline_position = m.underline_position;
  s.underline_thickness = m.underline_thickness;
  s.strikethrough_position = m.strikethrough_position;
  s.strikethrough_thickness = m.strikethrough_thickness;
  s.overline_position = m.overline_position;
  s.overline_thickness = m.overline_thickness;
  s.box_thickness = m.box_thickness;
  s.cursor_thickness = m.cursor_thickness;
  return s;
}

Status GridFace::draw(uint32_t codepoint, SpriteCanvas& out, uint32_t width, uint32_t height,
                      const font::Metrics& metrics) {
  const DrawFn fn = Face::getDrawFn(codepoint);
  if (fn == nullptr) return {};
  if (out.stride < width + 2 * out.pad_x || out.rows < height + 2 * out.pad_y) return halvane::Error::InvalidArgument;
  raster::Allocator& allocator = raster::heap_allocator();
  // The drawing's own canvas, with the grid canvas's margins.
  Canvas canvas;
  canvas.allocator = &allocator;
  canvas.padding_x = out.pad_x;
  canvas.padding_y = out.pad_y;
  auto surface = raster::Surface::initPixel(allocator, {0, raster::PixelFormat::alpha8}, int32_t(out.stride),
                                            int32_t(out.rows));
  if (!surface) return engine_error(surface.error());
  canvas.surface = *surface;
  const Error drawn = fn(codepoint, canvas, width, height, spriteMetrics(metrics));
  if (drawn == Error::None) {
    const size_t stride = size_t(canvas.surface.width);
    for (uint32_t y = 0; y < out.rows; ++y)
      std::memcpy(out.pixels + size_t(y) * out.stride, canvas.surface.bytes() + y * stride, stride);
    out.clip_top = canvas.clip_top;
    out.clip_left = canvas.clip_left;
    out.clip_right = canvas.clip_right;
    out.clip_bottom = canvas.clip_bottom;
  }
  canvas.surface.deinit(allocator);
  if (drawn != Error::None) return engine_error(drawn);
  return {};
}

}  // namespace halvane::font::sprite
