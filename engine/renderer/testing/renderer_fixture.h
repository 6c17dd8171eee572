// A renderer on a real terminal and the built-in fonts, drawing through a
// back end that only records what it was asked to do.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/generic.h"
#include "renderer/image_state.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::renderer::testing {

// A display link whose answer the test sets.
class ScriptedLink : public DisplayLink {
 public:
  Status set_output_callback(const watcher::Async* draw_now) override {
    this->draw_now = draw_now;
    return {};
  }
  void start() override { started.store(true); }
  void stop() override { started.store(false); }
  bool running() const override { return started.load(); }
  bool request_frame() override {
    requests.fetch_add(1);
    return can_draw.load();
  }
  std::atomic<const watcher::Async*> draw_now{nullptr};
  std::atomic<bool> started{false};
  std::atomic<bool> can_draw{true};
  std::atomic<uint64_t> requests{0};
};

class RecordingApi : public GraphicsApi {
 public:
  Status draw_frame(generic::Renderer& r, bool) override {
    if (on_draw) on_draw();
    // As the real back end: only rebuilt cells make a frame.
    if (std::exchange(r.cells.cells_rebuilt, false)) frames.fetch_add(1);
    draws.fetch_add(1);
    return {};
  }
  DisplayLink* display_link() override { return link; }
  void thread_enter(generic::Renderer&) override { entered.store(true); }
  void thread_exit(generic::Renderer&) override { exited.store(true); }
  size_t custom_shader_count() const override { return custom_shaders; }
  image::State* image_state() override { return images; }
  void terminal_changed(generic::Renderer&) override { terminal_changes.fetch_add(1); }

  std::atomic<uint64_t> draws{0};   // draws asked for
  std::atomic<uint64_t> frames{0};  // draws that had something new to show
  DisplayLink* link = nullptr;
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

  font::SharedGridSet grids{font::sprite::grid_face()};
  font::SharedGridSet::Ref grid;
  terminal::testing::TestTerminal terminal;
  std::mutex mutex;
  State state;
  RecordingApi api;
  std::unique_ptr<generic::Renderer> renderer;
};

}  // namespace halvane::renderer::testing
