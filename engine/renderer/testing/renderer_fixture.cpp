/*
 * Wires the test renderer to a terminal, a font grid and the recording back end. Discovery is
 * turned off and the font families cleared before the grid is requested, so installed fonts play
 * no part. The state and options point into the fixture, so it must not move.
 */
#include "renderer/testing/renderer_fixture.h"

#include "platform/regex.h"

namespace halvane::renderer::testing {

RendererFixture::RendererFixture(uint16_t cols, uint16_t rows, config::Config cfg) : terminal(cols, rows) {
  EXPECT_TRUE(regex::initialize_library());
  grids.discover = false;
  cfg.font_family.list.clear();
  auto ref = grids.ref(cfg, font::FaceSize{12, 72, 72});
  EXPECT_TRUE(ref);
  if (ref) grid = *ref;
  state.mutex = &mutex;
  state.terminal = &terminal.t;
  auto derived = generic::DerivedConfig::init(cfg);
  EXPECT_TRUE(derived);
  generic::Renderer::Options options;
  options.config = std::move(*derived);
  options.font_grid = grid.grid;
  options.api = &api;
  options.size.screen = {800, 600};
  auto r = generic::Renderer::create(std::move(options));
  EXPECT_TRUE(r);
  if (r) renderer = std::move(*r);
}

RendererFixture::~RendererFixture() {
  // The renderer uses the grid, so it goes before the reference is released.
  renderer.reset();
  grids.deref(grid.key);
}

void RendererFixture::print(std::string_view text) {
  std::lock_guard lock(mutex);
  EXPECT_TRUE(terminal.t.print_string(text));
}

}  // namespace halvane::renderer::testing
