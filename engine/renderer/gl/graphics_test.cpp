// A real terminal fed bytes, drawn by the renderer thread through the OpenGL
// back end, and the frames the host receives.
#include "renderer/gl/graphics.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.h"
#include "font/shared_grid_set.h"
#include "kitty/apc_terminal.h"
#include "kitty/png.h"
#include "kitty/testing/encoders.h"
#include "platform/regex.h"
#include "raster/sprite/grid_face.h"
#include "renderer/generic.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/thread.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "test_paths.h"
#include "test_wait.h"
#include "platform/testing/process_state.h"

namespace halvane::renderer::gl {
namespace {

// Bytes as the frame holds them: blue, green, red, alpha.
using Bgra = std::array<uint8_t, 4>;

std::string str(Bgra p) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
  return text;
}

struct Frame {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, stride = 0;
  Bgra at(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return {0, 0, 0, 0};
    const uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// How the host takes the frames' rows: copied from the renderer's own, or
// read into a picture it lends, laid out as a presenter's buffer (inside a
// wider surface, at a margin), of a stride GL can read into or of one it
// cannot.
enum class Taking { copied, lent, lent_odd_stride };

const char* name_of(Taking taking) {
  switch (taking) {
    case Taking::copied: return "copied";
    case Taking::lent: return "lent";
    case Taking::lent_odd_stride: return "lent, odd stride";
  }
  return "?";
}

// What reaches the host, as the host's callback sees it.
class Frames {
 public:
  explicit Frames(Taking taking) : taking_(taking) {}
  Taking taking() const { return taking_; }

  // The host's picture: the rows of each frame over the ones before.
  void deliver(const FrameRows& rows) {
    std::lock_guard lock(mutex_);
    last_.width = rows.width;
    last_.height = rows.height;
    last_.stride = rows.width * 4;
    last_.pixels.resize(size_t(last_.stride) * rows.height);
    if (taking_ == Taking::copied) {
      copy_rows(rows, last_.pixels.data(), last_.stride);
    } else {
      take_lent(rows);
    }
    last_rows_ = {rows.top, rows.top + rows.count};
    ++count_;
    changed_.notify_all();
  }

  // A picture of the surface's, its rows other than [top, top + count)
  // those of the last frame; a new size gets one filled with a colour no
  // frame has.
  LentPicture lend(uint32_t width, uint32_t height, uint32_t top, uint32_t count) {
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(lent_) << "a picture lent twice before a frame";
    if (width != surface_width_ || height != surface_height_) {
      surface_width_ = width;
      surface_height_ = height;
      surface_stride_ = size_t(width + 2 * kMargin) * 4 + (taking_ == Taking::lent_odd_stride ? 2 : 0);
      surface_.assign(surface_stride_ * (height + 2), kUnwritten);
    }
    lent_ = true;
    lent_band_ = {top, top + count};
    return {picture(), surface_stride_};
  }

  // Bytes of the surface outside the picture the renderer wrote.
  size_t written_outside() {
    std::lock_guard lock(mutex_);
    return written_outside_;
  }
  // The rows the last frame gave, [first, end).
  std::pair<uint32_t, uint32_t> last_rows() {
    std::lock_guard lock(mutex_);
    return last_rows_;
  }
  uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  Frame last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  // Waits for a delivered frame that satisfies `done`; `poke` runs between
  // checks (a display refresh, for instance).
  // Only frames from the `after`th on count.
  bool wait(const std::function<bool(const Frame&)>& done, const std::function<void()>& poke = nullptr,
            uint64_t after = 1) {
    const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
    std::unique_lock lock(mutex_);
    while (count_ < after || !done(last_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (poke) {
        lock.unlock();
        poke();
        lock.lock();
      }
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  static constexpr uint32_t kMargin = 3;  // pixels left and right, and a row above and below
  static constexpr uint8_t kUnwritten = 0x5A;

  uint8_t* picture() { return surface_.data() + surface_stride_ + kMargin * 4; }

  // Under the mutex. A frame after a lend has its rows in the picture; a
  // kept band comes from the renderer's rows, which the host copies.
  void take_lent(const FrameRows& rows) {
    if (std::exchange(lent_, false)) {
      EXPECT_EQ(rows.first, picture() + size_t(rows.top) * surface_stride_) << "the frame is not in the lent picture";
      EXPECT_EQ(rows.stride, ptrdiff_t(surface_stride_));
      EXPECT_EQ(lent_band_, std::make_pair(rows.top, rows.top + rows.count)) << "not the band the lend was asked for";
    } else {
      copy_rows(rows, picture(), surface_stride_);
    }
    for (uint32_t y = 0; y < rows.height; ++y)
      std::memcpy(&last_.pixels[size_t(y) * last_.stride], picture() + size_t(y) * surface_stride_, last_.stride);
    // Around the picture: the row above, the margins, the row below.
    written_outside_ = 0;
    const auto count_written = [this](const uint8_t* from, const uint8_t* to) {
      written_outside_ += size_t(std::count_if(from, to, [](uint8_t b) { return b != kUnwritten; }));
    };
    for (size_t y = 0; y < rows.height + 2; ++y) {
      const uint8_t* row = surface_.data() + y * surface_stride_;
      if (y == 0 || y == rows.height + 1) {
        count_written(row, row + surface_stride_);
      } else {
        count_written(row, row + kMargin * 4);
        count_written(row + kMargin * 4 + last_.stride, row + surface_stride_);
      }
    }
  }

  const Taking taking_;
  std::vector<uint8_t> surface_;
  uint32_t surface_width_ = 0, surface_height_ = 0;
  size_t surface_stride_ = 0;
  bool lent_ = false;
  std::pair<uint32_t, uint32_t> lent_band_;
  size_t written_outside_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  Frame last_;
  std::pair<uint32_t, uint32_t> last_rows_;
  uint64_t count_ = 0;
};

// Counts the frames drawn on the GPU, on the entry point through which the
// renderer commits each one: its end-of-frame fence (glFenceSync, called
// once a frame). A kept band handed to the host commits none. Made before
// the renderer thread starts and gone after it has ended.
class DrawnFrames {
 public:
  DrawnFrames() {
    // Resolved first on the test's context: epoxy resolves an entry point
    // on its first call and would write over the hook then.
    if (testing::context() != nullptr) glDeleteSync(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    real_ = epoxy_glFenceSync;
    epoxy_glFenceSync = &counted;
  }
  ~DrawnFrames() { epoxy_glFenceSync = real_; }
  DrawnFrames(const DrawnFrames&) = delete;
  DrawnFrames& operator=(const DrawnFrames&) = delete;
  uint64_t count() const { return count_.load(); }

 private:
  static GLsync EPOXY_CALLSPEC counted(GLenum condition, GLbitfield flags) {
    count_.fetch_add(1);
    return real_(condition, flags);
  }
  static inline PFNGLFENCESYNCPROC real_ = nullptr;
  static inline std::atomic<uint64_t> count_{0};
};

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

constexpr uint16_t kCols = 20, kRows = 6;

config::Config base_config() {
  config::Config cfg = config::clone(config::default_config());
  cfg.font_family.list.clear();
  cfg.cursor_color = config::TerminalColor{config::TerminalColor::Tag::color, config::Color{0x10, 0xE0, 0x30}};
  return cfg;
}

struct Grid {
  uint16_t cols = kCols, rows = kRows;
  // Without the thread the test updates and draws the frames itself.
  bool thread = true;
  // Applied before the thread starts, so that its first frame shows it and
  // no wake-up of the write's can come after that frame.
  std::string first_output;
  Taking taking = Taking::copied;
};

// A surface's worth of parts, without the surface: the terminal and its
// stream, the renderer on the OpenGL back end and its thread.
struct Session {
  explicit Session(bool vsync = false, config::Config cfg = base_config(), uint32_t pad = 0, Grid shape = {})
      : frames(shape.taking) {
    EXPECT_TRUE(regex::initialize_library());
    grids.discover = false;
    auto ref = grids.ref(cfg, font::FaceSize{12, 72, 72});
    if (!ref) {
      ADD_FAILURE() << "font grid: error." << error_name(ref.error());
      return;
    }
    grid = *ref;
    cell_w = grid.grid->metrics.cell_width;
    cell_h = grid.grid->metrics.cell_height;

    terminal::Terminal::Options o;
    o.cols = shape.cols;
    o.rows = shape.rows;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), o));
    term.width_px = shape.cols * cell_w;
    term.height_px = shape.rows * cell_h;
    stream = std::make_unique<vt::Stream<vt::TerminalHandler>>(vt::TerminalHandler(term));
    stream->handler.apc = &apc;
    state.mutex = &mutex;
    state.terminal = &term;
    state.kitty = &kitty;

    GraphicsOptions options;
    options.vsync = vsync;
    // As the host starts it: in the configured blending's target.
    if (cfg.alpha_blending != config::AlphaBlending::native) options.blending = Blending::linear;
    options.on_frame = [this](const FrameRows& rows) {
      frames.deliver(rows);
    };
    if (shape.taking != Taking::copied) {
      options.lend = [this](uint32_t width, uint32_t height, uint32_t top, uint32_t count) {
        return frames.lend(width, height, top, count);
      };
    }
    auto made = Graphics::create(options);
    if (!made) {
      ADD_FAILURE() << "graphics: error." << error_name(made.error());
      return;
    }
    graphics = std::move(made.value());
    graphics->layer().set_bounds(shape.cols * cell_w + 2 * pad, shape.rows * cell_h + 2 * pad);

    auto derived = generic::DerivedConfig::init(cfg);
    if (!derived) {
      ADD_FAILURE() << "derived configuration";
      return;
    }
    generic::Renderer::Options ro;
    ro.config = std::move(*derived);
    ro.font_grid = grid.grid;
    ro.api = graphics.get();
    ro.size.screen = {shape.cols * cell_w + 2 * pad, shape.rows * cell_h + 2 * pad};
    ro.size.padding = {pad, pad, pad, pad};
    auto r = generic::Renderer::create(std::move(ro));
    if (!r) {
      ADD_FAILURE() << "renderer: error." << error_name(r.error());
      return;
    }
    renderer = std::move(*r);
    write(shape.first_output);
    if (!shape.thread) return;
    auto t = Thread::create(*renderer, state, config::CustomShaderAnimation::false_);
    if (!t) {
      ADD_FAILURE() << "thread: error." << error_name(t.error());
      return;
    }
    thread = std::move(*t);
    EXPECT_TRUE(thread->spawn());
  }

  ~Session() {
    thread.reset();
    renderer.reset();
    graphics.reset();
    kitty.deinit(term);
    if (grid.key) grids.deref(grid.key);
  }

  bool ready() const { return thread != nullptr; }

  // As the pty read thread applies output: under the terminal mutex, then a wake-up.
  void write(std::string_view bytes) {
    {
      std::lock_guard lock(mutex);
      stream->next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    if (thread) thread->link().wakeup();
  }

  // Without the thread: the frame the renderer thread would draw for what
  // was written, from the rows that changed.
  void update_and_draw() {
    EXPECT_TRUE(renderer->update_frame(state, true));
    EXPECT_TRUE(renderer->draw_frame(false));
  }

  void change_config(config::Config cfg) {
    Message m = Message::make(Message::Tag::change_config);
    m.config = new ConfigChange{config::CustomShaderAnimation::false_, std::move(*generic::DerivedConfig::init(cfg))};
    EXPECT_TRUE(thread->mailbox().send(m));
  }

  // The middle of a cell, shifted by (dx, dy) pixels.
  uint32_t x(uint32_t column, int dx = 0) const { return column * cell_w + cell_w / 2 + dx; }
  uint32_t y(uint32_t row, int dy = 0) const { return row * cell_h + cell_h / 2 + dy; }

  font::SharedGridSet grids{font::sprite::grid_face()};
  font::SharedGridSet::Ref grid;
  uint32_t cell_w = 0, cell_h = 0;
  std::mutex mutex;
  terminal::Terminal term;
  kitty::Graphics kitty;
  kitty::TerminalApc apc{kitty};
  std::unique_ptr<vt::Stream<vt::TerminalHandler>> stream;
  State state;
  Frames frames;
  std::unique_ptr<Graphics> graphics;
  std::unique_ptr<generic::Renderer> renderer;
  std::unique_ptr<Thread> thread;
};

std::string kitty_rgba(std::string_view control, uint32_t w, uint32_t h, Bgra rgba) {
  std::string pixels;
  for (uint32_t i = 0; i < w * h; ++i) pixels.append(reinterpret_cast<const char*>(rgba.data()), 4);
  return kitty::testing::apc(std::string(control) + ",f=32,s=" + std::to_string(w) + ",v=" + std::to_string(h),
                             kitty::testing::base64(pixels));
}

// Colours, text, a block glyph, a kitty image, a placeholder image and the
// cursor, each in cells of its own.
const std::string kScreen =
    "\x1b]10;rgb:dd/dd/dd\x1b\\\x1b]11;rgb:28/2c/34\x1b\\"  // the default colours
    "\x1b[?12l\x1b[2 q"                                      // a steady block cursor
    "\x1b[48;2;200;30;40m    \x1b[0m"                        // row 0, cells 0-3: red backgrounds
    "\r\n\x1b[38;2;0;255;0mH \x1b[38;2;255;255;0m\u2588\x1b[0m"  // row 1: a green H, a yellow full block
    "\r\n" +
    kitty_rgba("a=T,i=7,c=2,r=1,C=1,q=2", 2, 2, {0, 0, 255, 255}) +  // row 2, cells 0-1: a blue image
    kitty_rgba("a=t,i=9,q=2", 2, 2, {255, 0, 255, 255}) +             // magenta, shown by placeholders
    kitty::testing::apc("a=p,U=1,i=9,c=2,r=1,q=2") +
    "\x1b[4;5H\x1b[38;5;9m\U0010EEEE\u0305\u0305\U0010EEEE\x1b[0m"  // row 3, cells 4-5
    "\x1b[6;11H";                                                      // the cursor at row 5, cell 10

const Bgra kBackground{0x34, 0x2C, 0x28, 0xFF};  // #282c34

bool shows_screen(const Session& s, const Frame& f) {
  return f.at(s.x(10), s.y(5)) == Bgra{0x30, 0xE0, 0x10, 0xFF} && f.at(s.x(0), s.y(2)) == Bgra{0xFF, 0, 0, 0xFF} &&
         f.at(s.x(5, -int(s.cell_w) / 2), s.y(3)) == Bgra{0xFF, 0, 0xFF, 0xFF};
}

TEST(GlGraphics, TheRendererThreadDeliversTheTerminalAsTheHostShowsIt) {
  // Copied from the renderer's rows or read straight into the host's picture,
  // from a target kept blue first (native blending) or red first (an sRGB
  // one, linear blending), the same.
  struct Way {
    Taking taking;
    config::AlphaBlending blending;
  };
  for (const Way way : {Way{Taking::copied, config::AlphaBlending::native}, Way{Taking::lent, config::AlphaBlending::native},
                        Way{Taking::lent_odd_stride, config::AlphaBlending::native},
                        Way{Taking::copied, config::AlphaBlending::linear}, Way{Taking::lent, config::AlphaBlending::linear},
                        Way{Taking::lent_odd_stride, config::AlphaBlending::linear}}) {
    const Taking taking = way.taking;
    SCOPED_TRACE(std::string(name_of(taking)) + (way.blending == config::AlphaBlending::native ? ", native" : ", linear"));
    config::Config cfg = base_config();
    cfg.alpha_blending = way.blending;
    Session s(false, cfg, 0, Grid{kCols, kRows, true, {}, taking});
    ASSERT_TRUE(s.ready());
    s.write(kScreen);
    const bool shown = s.frames.wait([&](const Frame& f) { return shows_screen(s, f); });
    const Frame f = s.frames.last();
    ASSERT_TRUE(shown) << "cursor " << str(f.at(s.x(10), s.y(5))) << ", image " << str(f.at(s.x(0), s.y(2)))
                       << ", placeholder image " << str(f.at(s.x(5, -int(s.cell_w) / 2), s.y(3)));

    EXPECT_EQ(f.width, kCols * s.cell_w);
    EXPECT_EQ(f.height, kRows * s.cell_h);
    EXPECT_EQ(f.stride, f.width * 4);
    EXPECT_EQ(str(f.at(s.x(15), s.y(0))), str(kBackground)) << "a background cell";
    EXPECT_EQ(str(f.at(0, 0)), "281ec8ff") << "the top-left pixel: the first row is the top one";
    EXPECT_EQ(str(f.at(s.x(3), s.y(0))), "281ec8ff") << "a red background cell";
    EXPECT_EQ(str(f.at(s.x(4), s.y(0))), str(kBackground)) << "past the red cells";
    EXPECT_EQ(str(f.at(s.x(2), s.y(1))), "00ffffff") << "the yellow block's ink";
    // The H's ink: green where the glyph covers the pixel, background elsewhere.
    int ink = 0, full = 0;
    for (uint32_t py = s.cell_h; py < 2 * s.cell_h; ++py) {
      for (uint32_t px = 0; px < s.cell_w; ++px) {
        const Bgra p = f.at(px, py);
        if (p == kBackground) continue;
        ++ink;
        EXPECT_LE(p[2], kBackground[2]) << "green text adds no red at " << px << "," << py;
        if (p[1] >= 0xE0) ++full;
      }
    }
    EXPECT_GT(ink, 10) << "the H has ink";
    EXPECT_GT(full, 3) << "the H's stems are green";
    EXPECT_EQ(str(f.at(s.x(1), s.y(2))), "ff0000ff") << "the image's second cell";
    EXPECT_EQ(str(f.at(s.x(2), s.y(2))), str(kBackground)) << "past the image";
    EXPECT_EQ(str(f.at(s.x(5, -int(s.cell_w) / 2 - 1), s.y(3))), "ff00ffff") << "the placeholder image, first cell";
    EXPECT_EQ(str(f.at(s.x(3), s.y(3))), str(kBackground)) << "before the placeholder cells";
    EXPECT_EQ(str(f.at(s.x(7), s.y(3))), str(kBackground)) << "after the placeholder cells";
    EXPECT_EQ(str(f.at(s.x(11), s.y(5))), str(kBackground)) << "past the cursor";
    EXPECT_EQ(s.frames.written_outside(), 0u) << "bytes written around the lent picture";
  }
}

std::string write_shader(const halvane::testing::ScratchDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir / name).string();
  kitty::testing::write_file(path, text);
  return path;
}

constexpr const char* kInvert = R"glsl(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  vec4 c = texture(iChannel0, fragCoord / iResolution.xy);
  fragColor = vec4(1.0 - c.rgb, c.a);
}
)glsl";

TEST(GlGraphics, ACustomShaderChangesTheDeliveredFrameAndABrokenOneKeepsIt) {
  halvane::testing::LogCapture log;
  halvane::testing::ScratchDir dir;
  Session s;
  ASSERT_TRUE(s.ready());
  s.write(kScreen);
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return shows_screen(s, f); }));

  config::Config invert = base_config();
  invert.custom_shader.list = {{config::Path::Tag::required, write_shader(dir, "invert.glsl", kInvert)}};
  s.change_config(config::clone(invert));
  const Bgra inverted_background{0xCB, 0xD3, 0xD7, 0xFF};
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(15), s.y(0)) == inverted_background; }))
      << str(s.frames.last().at(s.x(15), s.y(0))) << " " << ::testing::PrintToString(log.lines());
  Frame f = s.frames.last();
  EXPECT_EQ(str(f.at(s.x(10), s.y(5))), "cf1fefff") << "the cursor inverted";
  EXPECT_EQ(str(f.at(s.x(0), s.y(2))), "00ffffff") << "the image inverted";
  EXPECT_EQ(s.graphics->custom_shader_count(), 1u);

  config::Config broken = base_config();
  const std::string broken_path = write_shader(dir, "broken.glsl", "void mainImage(out vec4 c, in vec2 p) { c = }\n");
  broken.custom_shader.list = {{config::Path::Tag::required, broken_path}};
  s.change_config(config::clone(broken));
  // The renderer's thread logs the compiler's message, then the failed load:
  // wait for the later one.
  ASSERT_TRUE(wait_until([&] { return log.contains("error loading custom shaders err=error.GlslangFailed"); }));
  EXPECT_TRUE(log.contains("spirv error path=" + broken_path));
  // A frame drawn after the change was applied.
  const uint64_t before = s.frames.count();
  s.write("\x1b[6;12H");
  ASSERT_TRUE(s.frames.wait([&](const Frame&) { return true; }, nullptr, before + 1));
  f = s.frames.last();
  EXPECT_EQ(str(f.at(s.x(15), s.y(0))), str(inverted_background)) << "the previous shader still runs";
  EXPECT_EQ(s.graphics->custom_shader_count(), 1u);
}

TEST(GlGraphics, CustomShadersReadTheTerminalsColours) {
  halvane::testing::ScratchDir dir;
  config::Config cfg = base_config();
  cfg.custom_shader.list = {{config::Path::Tag::required, write_shader(dir, "background.glsl", R"glsl(
void mainImage(out vec4 fragColor, in vec2 fragCoord) {
  fragColor = iFocus == 1 ? vec4(iBackgroundColor, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
)glsl")}};
  Session s(false, std::move(cfg));
  ASSERT_TRUE(s.ready());
  EXPECT_EQ(s.graphics->custom_shader_count(), 1u);
  // A frame of the first colours first: the change then comes with no cell
  // of the screen changed.
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(0, 0) != Bgra{0, 0, 0xFF, 0xFF}; }))
      << str(s.frames.last().at(0, 0));
  s.write("\x1b]10;rgb:dd/dd/dd\x1b\\\x1b]11;rgb:12/34/56\x1b\\");
  EXPECT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(0, 0) == Bgra{0x56, 0x34, 0x12, 0xFF}; }))
      << str(s.frames.last().at(0, 0));
}

TEST(GlGraphics, TheBackgroundImageIsDrawnBehindTheCells) {
  halvane::testing::ScratchDir dir;
  const std::filesystem::path png = dir / "green.png";
  std::vector<uint8_t> green;
  for (int i = 0; i < 4; ++i) green.insert(green.end(), {0, 255, 0, 255});
  kitty::testing::write_file(png, kitty::png::encode(2, 2, 4, green));
  config::Config cfg = base_config();
  cfg.background_image = config::Path{config::Path::Tag::required, png.string()};
  cfg.background_image_fit = config::BackgroundImageFit::stretch;
  Session s(false, std::move(cfg));
  ASSERT_TRUE(s.ready());
  s.write("\x1b[48;2;200;30;40m \x1b[0m");
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(0), s.y(0)) == Bgra{0x28, 0x1E, 0xC8, 0xFF}; }));
  const Frame f = s.frames.last();
  EXPECT_EQ(str(f.at(s.x(5), s.y(3))), "00ff00ff") << "the picture where cells have no background";

  // Without the picture the terminal's background colour (black here) comes back.
  s.change_config(base_config());
  EXPECT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(5), s.y(3)) == Bgra{0, 0, 0, 0xFF}; }))
      << str(s.frames.last().at(s.x(5), s.y(3)));
}

TEST(GlGraphics, ABackgroundImageThatDoesNotDecodeFailsTheRenderer) {
  ASSERT_TRUE(regex::initialize_library());
  halvane::testing::LogCapture log;
  halvane::testing::ScratchDir dir;
  const std::filesystem::path png = dir / "broken.png";
  kitty::testing::write_file(png, std::string("\x89PNG\r\n\x1a\n not a PNG after all"));
  config::Config cfg = base_config();
  cfg.background_image = config::Path{config::Path::Tag::required, png.string()};
  auto graphics = Graphics::create({});
  ASSERT_TRUE(graphics);
  auto derived = generic::DerivedConfig::init(cfg);
  ASSERT_TRUE(derived);
  generic::Renderer::Options options;
  options.config = std::move(*derived);
  options.api = graphics.value().get();
  auto renderer = generic::Renderer::create(std::move(options));
  EXPECT_FALSE(renderer);
  EXPECT_TRUE(log.contains("error preparing background image err=error.")) << ::testing::PrintToString(log.lines());
}

// With vsync a change is drawn at once, without waiting for a display
// refresh; after that each frame waits until the host has shown the last
// one, and one change gives one frame.
TEST(GlGraphics, WithVsyncAChangeIsDrawnAtOnceAndTheNextAfterTheHostShowedIt) {
  config::Config cfg = base_config();
  cfg.cursor_style_blink = false;  // a blink's frame would be counted with the change's
  Grid shape;
  shape.first_output = kScreen;
  Session s(true, std::move(cfg), 0, shape);
  ASSERT_TRUE(s.ready());
  ASSERT_NE(s.graphics->display_link(), nullptr);
  ASSERT_TRUE(wait_until([&] { return s.frames.count() >= 1; })) << "no frame without a refresh";
  const auto refresh = [&] { s.graphics->display_link()->refresh(); };
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return shows_screen(s, f); }, refresh));
  const uint64_t before = s.frames.count();
  refresh();
  s.write("\x1b[6;11H\x1b[38;2;255;255;0m\u2588");
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(10), s.y(5)) == Bgra{0, 0xFF, 0xFF, 0xFF}; },
                            refresh, before + 1));
  EXPECT_EQ(s.frames.count(), before + 1);
}

// The host's picture, put together from the rows each frame changed, is the
// picture a whole frame of the same screen gives (drawn by a second renderer
// fed the same bytes), through every kind of change and every slot of the
// swap chain; a change of a few cells gives a frame of a few rows.
TEST(GlGraphics, FramesOfChangedRowsAddUpToTheWholePicture) {
  config::Config cfg = base_config();
  cfg.cursor_style_blink = false;  // nothing changes but what is written
  cfg.window_padding_color = config::WindowPaddingColor::extend;
  constexpr uint32_t kPad = 3;
  Session s(false, config::clone(cfg), kPad), reference(false, config::clone(cfg), kPad);
  ASSERT_TRUE(s.ready() && reference.ready());
  // Each renderer's first frame; after it each is idle until written to.
  ASSERT_TRUE(wait_until([&] { return s.frames.count() >= 1 && reference.frames.count() >= 1; }));
  struct Step {
    const char* what;
    std::string bytes;
    uint32_t most_rows;  // of cells the frame may give; 0: any
  };
  const std::vector<Step> steps = {
      {"text on the first row", "hello", 1},
      {"one character deleted", "\x1b[2D\x1b[P", 1},
      {"the cursor three rows down onto a coloured cell", "\x1b[4;6H\x1b[44mX\x1b[0m", 4},
      {"a row erased in a colour", "\x1b[2;1H\x1b[41m\x1b[K\x1b[0m", 0},
      {"marks that reach above their row", "\x1b[3;3He\u0301\u0301\u0301\u0301", 0},
      {"and gone again", "\x1b[3;1H\x1b[K", 0},
      {"the first row coloured into the padding above it", "\x1b[1;1H\x1b[42m\x1b[2K\x1b[0m", 0},
      {"and in another colour", "\x1b[1;1H\x1b[44m\x1b[2K\x1b[0m", 0},
      {"the last row coloured into the padding below it", "\x1b[6;1H\x1b[45m\x1b[2K\x1b[0m", 0},
      {"and in another colour", "\x1b[6;1H\x1b[46m\x1b[2K\x1b[0m", 0},
      {"a wide emoji", "\x1b[5;1H\U0001F600", 0},
      {"a steady bar cursor", "\x1b[6 q", 1},
      {"a steady underline cursor on another row", "\x1b[4 q\x1b[1;1H", 0},
      {"output that scrolls", "\x1b[6;1H1\r\n2\r\n3\r\n", 0},
      {"a palette colour changed", "\x1b]4;1;#00ff00\x1b\\", 0},
      {"a new background colour", "\x1b]11;#203040\x1b\\", 0},
      {"the screen cleared", "\x1b[2J\x1b[H", 0},
  };
  for (const Step& step : steps) {
    // The renderer is idle: the one frame after the write shows it.
    const uint64_t before = s.frames.count();
    s.write(step.bytes);
    ASSERT_TRUE(wait_until([&] { return s.frames.count() > before; })) << step.what;
    const Frame partial = s.frames.last();
    const auto [first, end] = s.frames.last_rows();
    if (step.most_rows > 0) { EXPECT_LE(end - first, (step.most_rows + 1) * s.cell_h) << step.what; }

    // The reference hands over the whole frame of a synchronous draw.
    const uint64_t reference_before = reference.frames.count();
    reference.write(step.bytes);
    ASSERT_TRUE(wait_until([&] { return reference.frames.count() > reference_before; })) << step.what;
    reference.graphics->layer().display();
    const Frame whole = reference.frames.last();
    ASSERT_EQ(partial.pixels.size(), whole.pixels.size()) << step.what;
    for (uint32_t y = 0; y < whole.height; ++y) {
      const size_t row = size_t(y) * whole.stride;
      if (std::memcmp(&partial.pixels[row], &whole.pixels[row], whole.width * 4) == 0) continue;
      ADD_FAILURE() << step.what << ": pixel row " << y << " differs from a whole frame";
      break;
    }
  }
}

std::string read_recording(const std::string& name) {
  std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/engine/renderer/gl/testdata/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What programs wrote to a 40x12 terminal (testdata/record_sessions.py made
// the recordings), replayed in pieces the way reads split output: after each
// piece the frame drawn from the changed rows leaves the host the picture a
// whole redraw of the same state gives, pixel for pixel.
TEST(GlGraphics, EveryFrameOfRecordedProgramsEqualsAWholeRedraw) {
  config::Config cfg = base_config();
  cfg.cursor_style_blink = false;
  cfg.window_padding_color = config::WindowPaddingColor::extend;
  // The host copies each frame, or lends its picture for it.
  for (Taking taking : {Taking::copied, Taking::lent, Taking::lent_odd_stride}) {
    SCOPED_TRACE(name_of(taking));
    Session s(false, config::clone(cfg), 2, Grid{40, 12, false, {}, taking});
    ASSERT_NE(s.renderer, nullptr);
    s.update_and_draw();
    ASSERT_EQ(s.frames.count(), 1u);
    const uint32_t height = s.frames.last().height;
    // A prime length: pieces end anywhere, inside sequences too.
    constexpr size_t kPiece = 61;
    size_t frames = 0, bands = 0;
    for (const char* name : {"vim", "top", "ls", "scroll"}) {
      const std::string bytes = read_recording(std::string("session_") + name + ".bin");
      ASSERT_GT(bytes.size(), 500u) << name;
      for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const uint64_t before = s.frames.count();
        s.write(std::string_view(bytes).substr(at, kPiece));
        s.update_and_draw();
        if (s.frames.count() > before) {
          ++frames;
          const auto [first, end] = s.frames.last_rows();
          if (end - first < height) ++bands;
        }
        const Frame partial = s.frames.last();
        const auto band = s.frames.last_rows();
        ASSERT_TRUE(s.renderer->draw_frame(true));
        const Frame whole = s.frames.last();
        ASSERT_EQ(partial.pixels.size(), whole.pixels.size());
        for (uint32_t y = 0; y < whole.height; ++y) {
          const size_t row = size_t(y) * whole.stride;
          if (std::memcmp(&partial.pixels[row], &whole.pixels[row], whole.width * 4) == 0) continue;
          FAIL() << name << " at byte " << at << ": pixel row " << y
                 << " differs from a whole redraw (the frame gave rows " << band.first << "-" << band.second << ")";
        }
      }
    }
    // Most frames are bands, or the replay would not test them.
    EXPECT_GT(bands * 2, frames) << bands << " of " << frames << " frames were bands";
    EXPECT_EQ(s.frames.written_outside(), 0u) << "bytes written around the lent picture";
  }
}

// Once a blinking cursor's two pictures have been drawn, a blink hands the
// host the kept band of the picture it returns to without drawing; a change
// of the text under the band draws both pictures anew.
TEST(GlGraphics, ABlinkingCursorIsDrawnOnceInEachStateAndThenHandedOverFromWhatWasKept) {
  const DrawnFrames drawn_frames;
  Session s;
  ASSERT_TRUE(s.ready());
  s.write("\x1b[1 q\x1b[?12h\x1b[3;6H");
  const Bgra cursor{0x30, 0xE0, 0x10, 0xFF};
  const auto committed = [&] { return drawn_frames.count(); };
  // The next frame after the one seen shows the other blink state.
  bool shown = true;
  auto toggle = [&](const std::function<void(const Frame&)>& check) {
    const uint64_t after = s.frames.count() + 1;
    shown = !shown;
    ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return (f.at(s.x(5), s.y(2)) == cursor) == shown; }, nullptr, after))
        << (shown ? "the cursor never showed" : "the cursor never went");
    check(s.frames.last());
  };
  const auto nothing = [](const Frame&) {};
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(5), s.y(2)) == cursor; }));
  toggle(nothing);
  toggle(nothing);
  const uint64_t drawn = committed();
  for (int i = 0; i < 3; ++i) toggle(nothing);
  EXPECT_EQ(committed(), drawn) << "blinks between pictures already drawn were drawn again";

  // Red cells left of the cursor, in its band.
  s.write("\x1b[3;1H\x1b[48;2;200;30;40m  \x1b[0m\x1b[3;6H");
  const Bgra red{0x28, 0x1E, 0xC8, 0xFF};
  const auto red_shown = [&](const Frame& f) { EXPECT_EQ(str(f.at(s.x(0), s.y(2))), str(red)); };
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return f.at(s.x(0), s.y(2)) == red; }));
  shown = s.frames.last().at(s.x(5), s.y(2)) == cursor;
  toggle(red_shown);
  toggle(red_shown);
  const uint64_t redrawn = committed();
  EXPECT_GT(redrawn, drawn);
  for (int i = 0; i < 2; ++i) toggle(red_shown);
  EXPECT_EQ(committed(), redrawn);
}

TEST(GlGraphics, AResizedLayerGetsAFrameOfItsNewSizeAtOnce) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.write(kScreen);
  ASSERT_TRUE(s.frames.wait([&](const Frame& f) { return shows_screen(s, f); }));
  // The host's thread draws through the layer's display callback.
  s.graphics->layer().set_bounds((kCols + 2) * s.cell_w, kRows * s.cell_h);
  const Frame f = s.frames.last();
  EXPECT_EQ(f.width, (kCols + 2) * s.cell_w);
  EXPECT_EQ(f.height, kRows * s.cell_h);
  EXPECT_EQ(str(f.at(s.x(10), s.y(5))), "30e010ff") << "the cursor stays in its cell";
  EXPECT_EQ(str(f.at(f.width - 1, f.height - 1)), str(kBackground)) << "the new area";

  // Once the renderer thread has ended, the layer draws nothing.
  s.thread.reset();
  const uint64_t delivered = s.frames.count();
  s.graphics->layer().set_bounds(kCols * s.cell_w, kRows * s.cell_h);
  EXPECT_EQ(s.frames.count(), delivered);
}

}  // namespace
}  // namespace halvane::renderer::gl

namespace halvane::renderer::gl {
namespace {

// A band reaching past the picture (damage from a taller frame) fills the
// rows the picture has and writes nothing beyond them.
TEST(GlFrameRows, ABandPastThePictureStopsAtItsLastRow) {
  struct Case {
    uint32_t top, count;
    int first_written, last_written;  // -1: none
  };
  const Case cases[] = {{0, 4, 0, 3}, {2, 5, 2, 3}, {4, 2, -1, -1}, {9, 1, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "top " << c.top << " count " << c.count);
    const uint32_t width = 2, height = 4;
    std::vector<uint8_t> source(size_t(c.count) * width * 4, 0xAB);
    // One guard row after the picture.
    std::vector<uint8_t> picture(size_t(height + 1) * width * 4, 0);
    copy_rows({width, height, c.top, c.count, source.data(), ptrdiff_t(width) * 4}, picture.data(), width * 4);
    for (int row = 0; row <= int(height); ++row) {
      const bool written = c.first_written >= 0 && row >= c.first_written && row <= c.last_written;
      EXPECT_EQ(picture[size_t(row) * width * 4], written ? 0xAB : 0) << "row " << row;
    }
  }
}

// Read-back pixels come red first and go to the host blue first.
TEST(GlFrameRows, RedAndBlueChangePlacesInEveryWholePixel) {
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  swap_red_and_blue(pixels);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 9, 10}));
  // Runs of pixels past one step of the vector loop, with a tail behind it.
  for (size_t count : {4u, 7u, 9u, 37u}) {
    std::vector<uint8_t> run(count * 4 + 3), want(run.size());
    for (size_t i = 0; i < run.size(); ++i) run[i] = want[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < count; ++i) std::swap(want[4 * i], want[4 * i + 2]);
    swap_red_and_blue(run);
    EXPECT_EQ(run, want) << count << " pixels";
  }
}

}  // namespace
}  // namespace halvane::renderer::gl
