/*
 * Builds a fixed test screen and the headless renderer that draws it, and captures what that
 * renderer shows. The scene's apply copies hand-made glyphs into the atlases and fills the
 * renderer's uniforms, backgrounds and glyph lists; the on_shown callback then reads each shown
 * target back into ShownFrames. The renderer works from pointers into the Scene, so the scene has
 * to stay in place while frames are drawn.
 */
#include "renderer/gl/testing/scene.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace halvane::renderer::gl::testing {

namespace {

using shaders::CellText;

struct Placed {
  font::Atlas::Region region;
};

// Reserves a spot and copies the pixels in. The atlas must still have room, and pixels must hold
// width x height pixels in the atlas's own format.
font::Atlas::Region put(font::Atlas& atlas, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  font::Atlas::Region region = atlas.reserve(width, height).value();
  atlas.set(region, pixels.data());
  return region;
}

// 6 x 12 "H": two stems and a bar, the stems' inner edges half covered.
std::vector<uint8_t> glyph_h() {
  std::vector<uint8_t> p(6 * 12, 0);
  for (uint32_t y = 0; y < 12; ++y) {
    p[y * 6 + 0] = 255;
    p[y * 6 + 5] = 255;
    p[y * 6 + 1] = 128;
    p[y * 6 + 4] = 128;
  }
  // Runs after the stems so that the bar also turns row 6's half-covered pixels at x 1 and 4
  // solid.
  for (uint32_t x = 0; x < 6; ++x) p[6 * 6 + x] = 255;
  return p;
}

// 6 x 12 diagonal stroke, coverage falling off with distance.
std::vector<uint8_t> glyph_slash() {
  std::vector<uint8_t> p(6 * 12, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 6; ++x) {
      // The stroke moves one column left every two rows: centre is 5 at y = 0 and 0 at y = 11.
      const int centre = 5 - y / 2;
      const int d = x > centre ? x - centre : centre - x;
      p[size_t(y) * 6 + size_t(x)] = d == 0 ? 255 : d == 1 ? 96 : 0;
    }
  }
  return p;
}

// bx and by are offsets from the cell's bottom-left corner, by counting upwards: by = 14 in a
// 16-pixel cell puts the glyph's top 2 pixels below the cell's top.
CellText text(font::Atlas::Region r, uint16_t column, uint16_t row, std::array<uint8_t, 4> color, int16_t bx,
              int16_t by, uint8_t atlas = 0, uint8_t bools = 0) {
  CellText t;
  t.glyph_pos = {r.x, r.y};
  t.glyph_size = {r.width, r.height};
  t.bearings = {bx, by};
  t.grid_pos = {column, row};
  t.color = color;
  t.atlas = atlas;
  t.bools = bools;
  return t;
}

}  // namespace

Scene make_scene() {
  Scene scene;
  scene.grayscale = std::move(font::Atlas::create(64, font::Atlas::Format::grayscale).value());
  scene.color = std::move(font::Atlas::create(32, font::Atlas::Format::bgra).value());
  return scene;
}

void Scene::apply(Renderer& r, Backend& backend) {
  const font::Atlas::Region h = put(*grayscale, 6, 12, glyph_h());
  const font::Atlas::Region slash = put(*grayscale, 6, 12, glyph_slash());
  const font::Atlas::Region block = put(*grayscale, kCellWidth, kCellHeight, std::vector<uint8_t>(kCellWidth * kCellHeight, 255));
  // A colour glyph: opaque orange top half, half-transparent blue bottom half.
  std::vector<uint8_t> emoji(8 * 8 * 4);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      uint8_t* px = &emoji[(y * 8 + x) * 4];
      if (y < 4) {
        px[0] = 0x00, px[1] = 0x80, px[2] = 0xFF, px[3] = 0xFF;  // B, G, R, A
      } else {
        px[0] = 0x80, px[1] = 0x00, px[2] = 0x00, px[3] = 0x80;  // premultiplied blue at half alpha
      }
    }
  }
  const font::Atlas::Region emoji_region = put(*color, 8, 8, emoji);

  r.uniforms = {};
  r.uniforms.cell_size = {float(kCellWidth), float(kCellHeight)};
  r.uniforms.grid_size = {uint16_t(kColumns), uint16_t(kRows)};
  r.uniforms.bg_color = {0x1E, 0x1E, 0x28, 0xFF};
  r.uniforms.cursor_pos = {5, 2};
  r.uniforms.cursor_color = {0x10, 0x10, 0x10, 0xFF};
  r.padding = {kPadding, kPadding, kPadding, kPadding};

  r.cells_bg.assign(size_t(kColumns) * kRows, shaders::CellBg{0, 0, 0, 0});
  // Cells are indexed row by row: row 1 is entries 12 to 23 and row 3 starts at 36. Cells not set
  // here or below keep alpha 0.
  for (uint32_t c = 0; c < kColumns; ++c) r.cells_bg[1 * kColumns + c] = {0x30, 0x60, 0x90, 0xFF};
  r.cells_bg[3 * kColumns + 0] = {0xC0, 0x20, 0x20, 0xFF};
  for (uint32_t c = 2; c < kColumns; c += 2) r.cells_bg[3 * kColumns + c] = {0x50, 0x50, 0x50, 0xFF};

  const std::array<uint8_t, 4> fg{0xE0, 0xE0, 0xE0, 0xFF};
  // List 0 goes under the text, lists 1 to 4 hold rows 0 to 3, and list 5 stays empty. The outer
  // vector gets its final size before r.cells is pointed at it; the pushes below grow only the
  // inner lists.
  glyphs.assign(kRows + 2, {});
  r.cells = glyphs;
  // Under the text: the block cursor.
  glyphs[0].push_back(text(block, 5, 2, {0x20, 0xD0, 0x20, 0xFF}, 0, int16_t(kCellHeight), 0,
                            CellText::cursor_glyph));
  auto row = [&](uint16_t y) -> std::vector<CellText>& { return glyphs[size_t(y) + 1]; };
  for (uint16_t c = 0; c < 4; ++c) row(0).push_back(text(c % 2 ? slash : h, c, 0, fg, 1, 14));
  for (uint16_t c = 2; c < 7; ++c) row(1).push_back(text(h, c, 1, {0xFF, 0xD0, 0x40, 0xFF}, 1, 14));
  row(2).push_back(text(h, 5, 2, fg, 1, 14));  // under the cursor
  row(2).push_back(text(emoji_region, 8, 2, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 12, 1));
  for (uint16_t c = 0; c < 3; ++c) row(3).push_back(text(slash, c, 3, {0x90, 0xFF, 0x90, 0xC0}, 1, 14));
  r.cells_rebuilt = true;

  r.atlases = {grayscale.get(), color.get(), nullptr};
  backend.layer.set_bounds(kWidth, kHeight);
}

void ShownFrames::watch(Renderer& renderer) {
  renderer.on_shown = [this](const Target& target, Damage) {
    ++count;
    texture = target.texture().id();
    last = {target.width(), target.height(), target.read_rgba()};
  };
}

std::unique_ptr<Setup> setup(const Backend::Options& options) {
  auto s = std::make_unique<Setup>();
  Result<std::unique_ptr<Backend>> backend = Backend::create_headless(options);
  if (!backend) {
    ADD_FAILURE() << "no headless EGL context: error." << error_name(backend.error());
    return nullptr;
  }
  s->backend = std::move(backend.value());
  Result<std::unique_ptr<Renderer>> renderer = Renderer::create(*s->backend);
  if (!renderer) {
    ADD_FAILURE() << "renderer: error." << error_name(renderer.error());
    return nullptr;
  }
  s->renderer = std::move(renderer.value());
  // The callback holds the address of s->shown, which stays valid when s is returned because the
  // Setup lives on the heap.
  s->shown.watch(*s->renderer);
  return s;
}

}  // namespace halvane::renderer::gl::testing
