// Frames of a full-screen scroll at 200 x 60 cells drawn by the OpenGL back
// end on the headless context (llvmpipe without a GPU): every frame every
// row moves up one line, so all 12,000 glyphs and cell backgrounds are new.
// Reported: frames per second and the drawing thread's CPU time per frame,
// then the same with every shown frame read back, as the desktop host gets
// it. The peer is the least a frame can cost on the same driver: clearing a
// target of the same size, with the same three frames in flight (and read
// back for the second figure).
//   make bench-gl
#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/support/bench_table.h"
#include "font/atlas.h"
#include "renderer/gl/render_pass.h"
#include "renderer/gl/renderer.h"

namespace {

using namespace halvane;
using namespace halvane::renderer;

constexpr uint16_t kCols = 200, kRows = 60;
constexpr uint32_t kCellW = 9, kCellH = 18, kPadding = 4;
constexpr int kFrames = 240;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 94 printable-looking glyphs: stems, bars and diagonals of varying coverage.
std::vector<font::Atlas::Region> fill_atlas(font::Atlas& atlas) {
  std::vector<font::Atlas::Region> regions;
  for (uint32_t g = 0; g < 94; ++g) {
    std::vector<uint8_t> pixels(7 * 13);
    for (uint32_t y = 0; y < 13; ++y) {
      for (uint32_t x = 0; x < 7; ++x) {
        const bool stem = (x == g % 7) || (y == (g * 3) % 13);
        const bool diagonal = (x + y + g) % 9 == 0;
        pixels[y * 7 + x] = stem ? 255 : diagonal ? 140 : 0;
      }
    }
    font::Atlas::Region r = atlas.reserve(7, 13).value();
    atlas.set(r, pixels.data());
    regions.push_back(r);
  }
  return regions;
}

struct Figures {
  double wall_ms_per_frame;
  double cpu_ms_per_frame;
};

Figures scroll(gl::Renderer& renderer, const std::vector<font::Atlas::Region>& glyphs) {
  std::vector<std::vector<shaders::CellText>> lines(kRows);
  std::vector<std::vector<shaders::CellBg>> bgs(kRows);
  for (uint16_t r = 0; r < kRows; ++r) {
    for (uint16_t c = 0; c < kCols; ++c) {
      const font::Atlas::Region& g = glyphs[(r * 31 + c * 7) % glyphs.size()];
      shaders::CellText t;
      t.glyph_pos = {g.x, g.y};
      t.glyph_size = {g.width, g.height};
      t.bearings = {1, 15};
      t.grid_pos = {c, r};
      t.color = {uint8_t(0x80 + r), 0xE0, uint8_t(0xA0 + c % 64), 0xFF};
      lines[r].push_back(t);
      bgs[r].push_back({uint8_t(r * 4), 0x20, uint8_t(c), (c / 10 + r) % 3 == 0 ? uint8_t(0xFF) : uint8_t(0)});
    }
  }
  renderer.cells.assign(kRows + 2, {});
  renderer.cells_bg.resize(size_t(kRows) * kCols);
  int top = 0;
  auto next_screen = [&] {
    top = (top + 1) % kRows;
    for (uint16_t r = 0; r < kRows; ++r) {
      const auto& source = lines[(top + r) % kRows];
      auto& row = renderer.cells[size_t(r) + 1];
      row.assign(source.begin(), source.end());
      for (auto& t : row) t.grid_pos[1] = r;
      const auto& bg = bgs[(top + r) % kRows];
      std::copy(bg.begin(), bg.end(), renderer.cells_bg.begin() + ptrdiff_t(r) * kCols);
    }
    renderer.cells_rebuilt = true;
  };
  for (int i = 0; i < 10; ++i) {
    next_screen();
    (void)renderer.draw_frame(false);
  }
  double cpu = 0;
  const double start = wall_ms();
  for (int i = 0; i < kFrames; ++i) {
    next_screen();
    const double before = thread_cpu_ms();
    // The last frame waits for the GPU, so the wall time covers every frame.
    if (Status s = renderer.draw_frame(i == kFrames - 1); !s) {
      std::fprintf(stderr, "draw: error.%s\n", error_name(s.error()));
      return {0, 0};
    }
    cpu += thread_cpu_ms() - before;
  }
  return {(wall_ms() - start) / kFrames, cpu / kFrames};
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
  auto atlas = std::move(font::Atlas::create(256, font::Atlas::Format::grayscale).value());
  const auto glyphs = fill_atlas(*atlas);
  renderer.atlases = {atlas.get(), nullptr, nullptr};
  renderer.uniforms.cell_size = {float(kCellW), float(kCellH)};
  renderer.uniforms.grid_size = {kCols, kRows};
  renderer.uniforms.bg_color = {0x1E, 0x1E, 0x28, 0xFF};
  renderer.padding = {kPadding, kPadding, kPadding, kPadding};
  const uint32_t width = kCols * kCellW + 2 * kPadding, height = kRows * kCellH + 2 * kPadding;
  backend.value()->layer.set_bounds(width, height);

  const Figures ours = scroll(renderer, glyphs);
  renderer.on_shown = [](const gl::Target& target) { (void)target.read_rgba(); };
  const Figures ours_read = scroll(renderer, glyphs);
  made.value().reset();
  const Figures peer = bare_clears(*backend.value(), width, height, false);
  const Figures peer_read = bare_clears(*backend.value(), width, height, true);
  std::printf("gl: %u x %u pixels, %d x %d cells, %d glyphs a frame: %.1f frames/s (bare clear %.1f frames/s)\n", width,
              height, kCols, kRows, kCols * kRows, 1000.0 / ours.wall_ms_per_frame, 1000.0 / peer.wall_ms_per_frame);
  bench::row("gl: 200x60 full-screen scroll, llvmpipe (ms/frame)", ours.wall_ms_per_frame, peer.wall_ms_per_frame,
             "ms", "bare clear of the same target, same driver");
  bench::row("gl: drawing thread CPU per frame (ms)", ours.cpu_ms_per_frame, peer.cpu_ms_per_frame, "ms",
             "bare clear of the same target, same driver");
  bench::row("gl: scroll, each frame read back for the host (ms/frame)", ours_read.wall_ms_per_frame,
             peer_read.wall_ms_per_frame, "ms", "bare clear read back, same target and driver");
  bench::row("gl: drawing thread CPU per frame, read back (ms)", ours_read.cpu_ms_per_frame,
             peer_read.cpu_ms_per_frame, "ms", "bare clear read back, same target and driver");
  return 0;
}
