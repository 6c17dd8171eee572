// A renderer on a real terminal and the built-in fonts, drawing through a
// back end that only records what it was asked to do.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/generic.h"
#include "renderer/image_state.h"
#include "terminal/terminal_test_support.h"

namespace halvane::renderer::testing {

class RecordingApi : public GraphicsApi {
 public:
  Status drawFrame(generic::Renderer&, bool) override {
    if (on_draw) on_draw();
    draws.fetch_add(1);
    return {};
  }
  void threadEnter(generic::Renderer&) override { entered.store(true); }
  void threadExit(generic::Renderer&) override { exited.store(true); }
  size_t customShaderCount() const override { return custom_shaders; }
  image::State* imageState() override { return images; }
  void terminalChanged(generic::Renderer&) override { terminal_changes.fetch_add(1); }

  std::atomic<uint64_t> draws{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> exited{false};
  size_t custom_shaders = 0;
  image::State* images = nullptr;
  std::atomic<uint64_t> terminal_changes{0};
  // Runs on the renderer thread before a draw is counted.
  std::function<void()> on_draw;
};

struct RendererFixture {
  explicit RendererFixture(uint16_t cols = 20, uint16_t rows = 6, config::Config cfg = config::clone(config::default_config()));
  ~RendererFixture();

  // Prints under the terminal mutex.
  void print(std::string_view text);

  font::SharedGridSet grids{font::sprite::gridFace()};
  font::SharedGridSet::Ref grid;
  terminal::testing::TestTerminal terminal;
  std::mutex mutex;
  State state;
  RecordingApi api;
  std::unique_ptr<generic::Renderer> renderer;
};

}  // namespace halvane::renderer::testing
