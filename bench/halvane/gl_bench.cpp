// Frames of scrolling output at 200 x 60 cells drawn by the OpenGL back end on
// the headless context (llvmpipe without a GPU). Each frame one new line is
// parsed into a real terminal, the render snapshot is updated, the cells are
// rebuilt with the built-in fonts (glyphs rendered into the font grid's own
// atlases) and handed to the back end as the desktop renderer hands them, and
// the frame is drawn: every row has moved, so every glyph and background is
// new to the GPU. Reported: frames per second over the whole frame and the
// CPU time per frame of the thread that updates and draws, then the same with
// every shown frame read back, as the desktop host gets it. The peer is the
// least a frame can cost on the same driver: clearing a target of the same
// size, with the same three frames in flight (and read back for the second
// figure). Then a full-screen program's redraw at 120 x 40, words written at
// cursor moves all over the screen, so that every row changes each frame:
// the CPU of the draw and read-back alone (on one core llvmpipe rasterises
// on the drawing thread), beside the bare clear read back.
//   make bench-gl
#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>

#include "bench/halvane/screen_output.h"
#include "bench/support/bench_table.h"
#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/cell_rebuild.h"
#include "renderer/gl/render_pass.h"
#include "renderer/gl/renderer.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;
using namespace halvane::renderer;

constexpr uint32_t kPadding = 4;
constexpr int kFrames = 240;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  double wall_ms_per_frame;
  double cpu_ms_per_frame;
  // Of the CPU, the back end's draw and read-back alone.
  double draw_cpu_ms_per_frame = 0;
};

// What one frame brings a terminal of `rows` rows.
using Output = std::function<std::string(uint16_t rows, int frame)>;

std::string scrolled(uint16_t rows, int frame) { return bench::screen_output::scrolled(rows, frame); }

// The terminal side of the frames: output parsed into a terminal, its render
// snapshot, and the cells rebuilt from it with a real font grid.
class Scene {
 public:
  Scene(uint16_t cols, uint16_t rows, Output output) : cols_(cols), rows_(rows), output_(std::move(output)) {}

  bool init() {
    terminal::Terminal::Options options;
    options.cols = cols_;
    options.rows = rows_;
    if (!term_.init(heap_allocator(), terminal::mmap_page_allocator(), options)) return false;
    set_.discover = false;  // the built-in fonts only, so every machine measures the same faces
    // 13 points on a display of content scale 1, as the desktop view asks.
    auto ref = set_.ref(config::Config{}, {13, 72, 72});
    if (!ref) {
      std::fprintf(stderr, "grid: %s\n", error_name(ref.error()));
      return false;
    }
    grid_ = ref->grid;
    auto shaper = font::Shaper::init({});
    if (!shaper) return false;
    shaper_ = std::move(*shaper);
    uniforms_.cell_size = {float(grid_->metrics.cell_width), float(grid_->metrics.cell_height)};
    uniforms_.grid_size = {cols_, rows_};
    uniforms_.bg_color = {0x1E, 0x1E, 0x28, 0xFF};
    // The projection and screen size, as the desktop renderer keeps them in
    // the uniforms it hands over: without them every glyph is drawn at one
    // point and no text is rasterised.
    gl::set_screen_uniforms(uniforms_, width(), height(), {kPadding, kPadding, kPadding, kPadding});
    feed(bench::screen_output::screen(rows_));
    return true;
  }

  uint16_t cols() const { return cols_; }
  uint16_t rows() const { return rows_; }
  uint32_t width() const { return cols_ * grid_->metrics.cell_width + 2 * kPadding; }
  uint32_t height() const { return rows_ * grid_->metrics.cell_height + 2 * kPadding; }

  // The frame's output; then the frame update: snapshot, cells, and the
  // hand-over to the back end.
  bool next(gl::Renderer& r) {
    feed(output_(rows_, frame_++));
    const RebuildInput input{state_, *grid_, *shaper_, config_, uniforms_, true, std::nullopt, CursorStyle::block,
                             nullptr};
    if (!state_.update(term_) || !cells_.rebuild_cells(input)) return false;
    state_.dirty = terminal::render::RenderState::Dirty::false_;
    const CellContents& contents = cells_.contents();
    r.uniforms = uniforms_;
    r.cells_bg.assign(contents.bg_cells.begin(), contents.bg_cells.end());
    r.cells = contents.text;
    r.cells_rebuilt = true;
    r.atlases = {grid_->atlas_grayscale.get(), grid_->atlas_color.get(), &grid_->lock};
    return true;
  }

  size_t glyphs() const {
    size_t n = 0;
    for (const auto& list : cells_.contents().text) n += list.size();
    return n;
  }

 private:
  void feed(const std::string& bytes) {
    stream_.next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

  uint16_t cols_, rows_;
  Output output_;
  terminal::Terminal term_;
  vt::Stream<vt::TerminalHandler> stream_{vt::TerminalHandler(term_)};
  font::SharedGridSet set_{font::sprite::grid_face()};
  font::SharedGrid* grid_ = nullptr;
  std::unique_ptr<font::Shaper> shaper_;
  CellConfig config_;
  shaders::Uniforms uniforms_;
  terminal::render::RenderState state_;
  CellRebuilder cells_;
  int frame_ = 0;
};

Figures scroll(gl::Renderer& renderer, Scene& scene) {
  for (int i = 0; i < 10; ++i) {
    if (!scene.next(renderer)) return {0, 0};
    (void)renderer.draw_frame(false);
  }
  double cpu = 0, draw_cpu = 0;
  const double start = wall_ms();
  for (int i = 0; i < kFrames; ++i) {
    const double before = thread_cpu_ms();
    if (!scene.next(renderer)) {
      std::fprintf(stderr, "frame update failed\n");
      return {0, 0};
    }
    const double drawing = thread_cpu_ms();
    // The last frame waits for the GPU, so the wall time covers every frame.
    if (Status s = renderer.draw_frame(i == kFrames - 1); !s) {
      std::fprintf(stderr, "draw: error.%s\n", error_name(s.error()));
      return {0, 0};
    }
    const double after = thread_cpu_ms();
    cpu += after - before;
    draw_cpu += after - drawing;
  }
  return {(wall_ms() - start) / kFrames, cpu / kFrames, draw_cpu / kFrames};
}

Figures bare_clears(gl::Backend& backend, uint32_t width, uint32_t height, bool read_back) {
  (void)backend.context->make_current();
  gl::Target target = std::move(backend.init_target(width, height).value());
  std::array<GLsync, 3> fences{};
  auto frame = [&](int i) {
    GLsync& fence = fences[size_t(i) % fences.size()];
    if (fence != nullptr) {
      glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(10'000'000'000));
      glDeleteSync(fence);
    }
    gl::RenderPass pass = gl::RenderPass::begin({&target, true, {0.1, 0.1, 0.1, 1.0}});
    pass.end();
    if (read_back) (void)target.read_rgba();
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
  };
  for (int i = 0; i < 10; ++i) frame(i);
  double cpu = 0;
  const double start = wall_ms();
  for (int i = 0; i < kFrames; ++i) {
    const double before = thread_cpu_ms();
    frame(i);
    cpu += thread_cpu_ms() - before;
  }
  glFinish();
  const double wall = wall_ms() - start;
  for (GLsync fence : fences) glDeleteSync(fence);
  backend.context->release_current();
  return {wall / kFrames, cpu / kFrames};
}

}  // namespace

int main() {
  Result<std::unique_ptr<gl::Backend>> backend = gl::Backend::create_headless({});
  if (!backend) {
    std::fprintf(stderr, "no headless OpenGL 4.3 context: error.%s\n", error_name(backend.error()));
    return 1;
  }
  Result<std::unique_ptr<gl::Renderer>> made = gl::Renderer::create(*backend.value());
  if (!made) {
    std::fprintf(stderr, "renderer: error.%s\n", error_name(made.error()));
    return 1;
  }
  gl::Renderer& renderer = *made.value();
  renderer.padding = {kPadding, kPadding, kPadding, kPadding};
  Scene scene(200, 60, scrolled);
  if (!scene.init()) return 1;
  const uint32_t width = scene.width(), height = scene.height();
  backend.value()->layer.set_bounds(width, height);

  const Figures ours = scroll(renderer, scene);
  renderer.on_shown = [](const gl::Target& target, Damage) { (void)target.read_rgba(); };
  const Figures ours_read = scroll(renderer, scene);
  const size_t glyphs = scene.glyphs();

  std::mt19937_64 rng(4);
  Scene redraw(120, 40, [&rng](uint16_t rows, int) { return bench::screen_output::cursor_moves(rng, 120, rows, 1500); });
  if (!redraw.init()) return 1;
  backend.value()->layer.set_bounds(redraw.width(), redraw.height());
  const Figures moves = scroll(renderer, redraw);
  made.value().reset();
  const Figures peer = bare_clears(*backend.value(), width, height, false);
  const Figures peer_read = bare_clears(*backend.value(), width, height, true);
  const Figures moves_peer = bare_clears(*backend.value(), redraw.width(), redraw.height(), true);
  std::printf("gl: %u x %u pixels, %d x %d cells, %zu glyphs a frame: %.1f frames/s (bare clear %.1f frames/s)\n",
              width, height, scene.cols(), scene.rows(), glyphs, 1000.0 / ours.wall_ms_per_frame,
              1000.0 / peer.wall_ms_per_frame);
  std::printf("gl: cursor moves, %u x %u pixels, %d x %d cells, %zu glyphs a frame\n", redraw.width(), redraw.height(),
              redraw.cols(), redraw.rows(), redraw.glyphs());
  bench::row("gl: 200x60 scrolling output, whole frame, llvmpipe (ms/frame)", ours.wall_ms_per_frame,
             peer.wall_ms_per_frame, "ms", "bare clear of the same target, same driver");
  bench::row("gl: frame update and draw, thread CPU per frame (ms)", ours.cpu_ms_per_frame, peer.cpu_ms_per_frame, "ms",
             "bare clear of the same target, same driver");
  bench::row("gl: scroll, each frame read back for the host (ms/frame)", ours_read.wall_ms_per_frame,
             peer_read.wall_ms_per_frame, "ms", "bare clear read back, same target and driver");
  bench::row("gl: frame update and draw, thread CPU, read back (ms)", ours_read.cpu_ms_per_frame,
             peer_read.cpu_ms_per_frame, "ms", "bare clear read back, same target and driver");
  bench::row("gl: scroll, draw and read-back alone, thread CPU (ms)", ours_read.draw_cpu_ms_per_frame,
             peer_read.cpu_ms_per_frame, "ms", "bare clear read back, same target and driver");
  bench::row("gl: 120x40 cursor moves, draw and read-back alone, thread CPU (ms)", moves.draw_cpu_ms_per_frame,
             moves_peer.cpu_ms_per_frame, "ms", "bare clear read back, same target and driver");
  return 0;
}
