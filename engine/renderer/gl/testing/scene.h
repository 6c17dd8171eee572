#pragma once
// A small known screen: cell backgrounds, a few glyphs from atlases filled
// by hand (grayscale and colour) and a block cursor.

#include <cstdint>
#include <memory>

#include "font/atlas.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/testing/png_files.h"

namespace halvane::renderer::gl::testing {

struct Scene {
  static constexpr uint32_t kColumns = 12, kRows = 4, kCellWidth = 8, kCellHeight = 16, kPadding = 4;
  static constexpr uint32_t kWidth = kColumns * kCellWidth + 2 * kPadding;
  static constexpr uint32_t kHeight = kRows * kCellHeight + 2 * kPadding;

  std::unique_ptr<font::Atlas> grayscale;
  std::unique_ptr<font::Atlas> color;
  // The glyph lists the renderer is pointed at.
  std::vector<std::vector<shaders::CellText>> glyphs;

  // Fills the renderer's state with the screen and its layer's size.
  void apply(Renderer& renderer, Backend& backend);
};

Scene make_scene();

// The frames a renderer shows, taken where the host's path takes them (its
// `on_shown`) and read back there, top row first.
struct ShownFrames {
  uint64_t count = 0;
  GLuint texture = 0;  // the last frame's target
  Image last;
  // Installs the hand-over on `renderer`, which must not outlive this.
  void watch(Renderer& renderer);
};

// A headless back end with a renderer over it, the scene to draw, and the
// frames the renderer shows.
struct Setup {
  ShownFrames shown;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Renderer> renderer;
  Scene scene = make_scene();
};

// Null, with the reason recorded as a test failure, when either cannot be made.
std::unique_ptr<Setup> setup(const Backend::Options& options = {});

}  // namespace halvane::renderer::gl::testing
