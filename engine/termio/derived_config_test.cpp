// The derived configuration, the Termio's creation from it, its replacement,
// and one read of output as the read thread applies it.
#include "termio/derived_config.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/color.h"
#include "terminal/terminal.h"
#include "termio/read_thread.h"
#include "termio/termio.h"
#include "termio/testing/pty_session.h"
#include "vt/plain_text.h"

namespace halvane::termio {
namespace {

using terminal::RGB;
using terminal::color::LAB;

RGB round_trip(RGB c) { return LAB::from_rgb(c).to_rgb(); }
RGB rgb(config::Color c) { return {c.r, c.g, c.b}; }

config::Config base() { return config::clone(config::default_config()); }

void set_entry(config::Config& c, size_t i, config::Color color) {
  c.palette.colors[i] = color;
  c.palette.mask[i / 64] |= uint64_t{1} << (i % 64);
}

TEST(DerivedConfig, PaletteIsGeneratedOnlyWithAnExplicitEntry) {
  config::Config c = base();
  c.palette_generate = true;
  const terminal::Palette unchanged = derive_palette(c);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(unchanged[i], rgb(c.palette.colors[i])) << i;

  set_entry(c, 1, {0xcc, 0x22, 0x22});
  set_entry(c, 100, {1, 2, 3});
  const terminal::Palette p = derive_palette(c);
  EXPECT_EQ(p[16], round_trip(rgb(c.background)));
  EXPECT_EQ(p[231], round_trip(rgb(c.foreground)));
  EXPECT_EQ(p[196], round_trip(RGB{0xcc, 0x22, 0x22}));
  EXPECT_EQ(p[100], (RGB{1, 2, 3}));
  EXPECT_EQ(p[1], (RGB{0xcc, 0x22, 0x22}));
  EXPECT_NE(p[232], round_trip(rgb(c.background)));
}

TEST(DerivedConfig, LightBackgroundsRunTheOtherWayUnlessHarmonious) {
  config::Config c = base();
  c.palette_generate = true;
  c.background = {0xf8, 0xf8, 0xf0};
  c.foreground = {0x10, 0x10, 0x10};
  set_entry(c, 2, {0x22, 0xaa, 0x22});
  EXPECT_EQ(derive_palette(c)[16], round_trip(rgb(c.foreground)));
  c.palette_harmonious = true;
  EXPECT_EQ(derive_palette(c)[16], round_trip(rgb(c.background)));
}

// A Termio without threads, for the per-read and per-configuration steps.
struct Bare {
  explicit Bare(const config::Config& c, uint16_t cols = 80, uint16_t rows = 24) {
    Termio::Options o;
    o.config = &c;
    o.size = testing::size_for(cols, rows);
    o.mutex = &mutex;
    o.renderer = &renderer;
    o.exec.env = testing::base_env("/nonexistent");
    o.exec.shell_integration = config::ShellIntegration::none;
    auto t = Termio::create(std::move(o));
    EXPECT_TRUE(t);
    if (t) termio = std::move(*t);
  }
  struct CountingRenderer : RendererLink {
    void wakeup() override { wakeups += 1; }
    bool reset_cursor_blink() override {
      resets += 1;
      return true;
    }
    void output(bool arriving) override {
      arriving_ = arriving;
      if (!arriving) pauses += 1;
    }
    std::atomic<int> wakeups{0};
    std::atomic<int> resets{0};
    std::atomic<bool> arriving_{false};
    std::atomic<int> pauses{0};
  };
  void feed(std::string_view bytes) {
    termio->apply_pty_output(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  std::mutex mutex;
  CountingRenderer renderer;
  std::unique_ptr<Termio> termio;
};

TEST(Termio, CursorBlinkingFollowsTheSetting) {
  struct Case {
    std::optional<bool> blink;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, true}, {true, true}, {false, false}}) {
    config::Config cfg = base();
    cfg.cursor_style_blink = c.blink;
    Bare b(cfg);
    ASSERT_TRUE(b.termio);
    EXPECT_EQ(b.termio->terminal.modes.get(terminal::modes::mode::cursor_blinking), c.want);
  }
}

TEST(Termio, NarrowSurfaceHasOneColumnAndReportsIt) {
  Size size;
  size.cell = {10, 20};
  size.screen = {5, 400};
  EXPECT_EQ(size.grid().columns, 1);
  EXPECT_EQ(encode_size_report(3, size), "\x1b[8;20;1t");
  EXPECT_EQ(encode_size_report(0, size), "\x1b[48;20;1;400;10t");
  EXPECT_EQ(encode_size_report(2, size), "\x1b[6;20;10t");
}

// Every report names the height before the width; a size whose rows and
// columns, and whose cell height and width, all differ tells each apart.
TEST(Termio, SizeReportsGiveHeightBeforeWidth) {
  Size size;
  size.cell = {9, 17};
  size.screen = {7 * 9, 3 * 17};
  ASSERT_EQ(size.grid().columns, 7);
  ASSERT_EQ(size.grid().rows, 3);
  const std::vector<std::pair<uint8_t, std::string>> cases{
      {0, "\x1b[48;3;7;51;63t"},  // in-band: rows, columns, then pixels
      {1, "\x1b[4;51;63t"},       // CSI 14 t: text area in pixels
      {2, "\x1b[6;17;9t"},        // CSI 16 t: a cell in pixels
      {3, "\x1b[8;3;7t"},         // CSI 18 t: text area in cells
  };
  for (const auto& [style, want] : cases) EXPECT_EQ(encode_size_report(style, size), want) << int(style);
}

TEST(Termio, UtfEightSplitAcrossReadsPrintsOnce) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  b.feed("a\xc3");
  b.feed("\xa9z \xff!");
  EXPECT_EQ(vt::plain_text(b.termio->terminal, false).substr(0, 10), "a\xc3\xa9z \xef\xbf\xbd!\n");
  // One renderer wake-up per read; cursor blink resets at most every 500 ms.
  const uint64_t start = monotonic_ns();
  for (int i = 0; i < 100; ++i) b.feed("x");
  const uint64_t elapsed_ms = (monotonic_ns() - start) / 1'000'000;
  EXPECT_EQ(b.renderer.wakeups, 102);
  EXPECT_LE(b.renderer.resets, 2 + static_cast<int>(elapsed_ms / 500));
}

// Joins a read thread once it has set `ended`; false, and the thread left to
// itself, when that did not come within the hang limit.
bool joined_once_ended(std::thread& reader, const std::atomic<bool>& ended) {
  const bool stopped = testing::wait_until([&] { return ended.load(); });
  if (stopped) {
    reader.join();
  } else {
    reader.detach();
  }
  return stopped;
}

TEST(Termio, ReadThreadEndsOnQuitEvenWhileThePtyNeverEmpties) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  // /dev/zero always has more to read: the thread never reaches its poll.
  const int endless = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(endless, 0);
  int quit[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit), 0);
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    read_thread_main(endless, *b.termio, quit[0], quit_requested);
    ended = true;
  });
  ASSERT_TRUE(testing::wait_until([&] { return b.renderer.wakeups > 10; }));
  quit_requested = true;
  // The thread may see the flag, end and close its end first: no SIGPIPE then.
  const ssize_t sent = send(quit[1], "x", 1, MSG_NOSIGNAL);
  ASSERT_TRUE(sent == 1 || errno == EPIPE) << strerror(errno);
  EXPECT_TRUE(joined_once_ended(reader, ended));
  close(quit[1]);
  close(endless);
}

// Every read tells the renderer output arrives; an empty pty, that it stopped.
TEST(Termio, TheRendererHearsOutputArriveAndStop) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  int quit[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit), 0);
  std::atomic<bool> quit_requested{false};
  std::thread reader([&] { read_thread_main(pipe_fds[0], *b.termio, quit[0], quit_requested); });
  ASSERT_TRUE(testing::wait_until([&] { return b.renderer.pauses.load() >= 1; })) << "an empty pty at the start";
  const int before = b.renderer.pauses.load();
  b.feed("");  // a read with nothing in it still says output arrives
  EXPECT_TRUE(b.renderer.arriving_.load());
  ASSERT_EQ(write(pipe_fds[1], "hello", 5), 5);
  EXPECT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(b.mutex);
    return b.renderer.pauses.load() > before && vt::plain_text(b.termio->terminal, false).rfind("hello", 0) == 0;
  }));
  EXPECT_FALSE(b.renderer.arriving_.load());
  ASSERT_EQ(send(quit[1], "x", 1, MSG_NOSIGNAL), 1);
  reader.join();
  close(quit[1]);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Two whole reads and then the hang-up in one row of reads: the thread ends
// on the hang-up only after it has applied both, each on its own.
TEST(Termio, ReadsBeforeAHangUpInTheSameRowAreApplied) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const std::string output(2048, 'x');
  ASSERT_EQ(write(slave, output.data(), output.size()), ssize_t(output.size()));
  close(slave);
  int quit[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quit), 0);
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    read_thread_main(master, *b.termio, quit[0], quit_requested);
    ended = true;
  });
  EXPECT_TRUE(joined_once_ended(reader, ended)) << "the hang-up ends the thread";
  const std::string text = vt::plain_text(b.termio->terminal, true);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 2048);
  // Each read is applied on its own, with the renderer woken for it: a
  // KiB at most at a time, so two at least.
  EXPECT_GE(b.renderer.wakeups, 2);
  close(quit[1]);
  close(master);
}

TEST(Termio, EscapeSequenceSplitAcrossReadsContinues) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  b.feed("ab\x1b[");
  b.feed("2D\x1b");
  b.feed("[Kc");
  EXPECT_EQ(vt::plain_text(b.termio->terminal, false).substr(0, 2), "c\n");
}

// With `scroll-to-bottom` on output, a read that adds a line brings a
// scrolled-back viewport to the bottom; one that rewrites a line does not,
// and without the setting nothing moves it.
TEST(Termio, NewOutputScrollsToTheBottomWhenConfigured) {
  using Viewport = terminal::PageList::Viewport;
  for (const bool on : {true, false}) {
    config::Config cfg = base();
    if (on) cfg.scroll_to_bottom.bits = 1u << config::ScrollToBottom::output;
    Bare b(cfg, 20, 3);
    ASSERT_TRUE(b.termio);
    for (int i = 0; i < 10; ++i) b.feed("line\r\n");
    terminal::PageList& list = b.termio->terminal.screen().page_list;
    list.scroll(terminal::PageList::Scroll::to_top());
    b.feed("x");
    EXPECT_EQ(list.viewport, Viewport::top) << "a rewritten line is no new output";
    b.feed("\r\n");
    EXPECT_EQ(list.viewport, on ? Viewport::active : Viewport::top) << on;
  }
}

TEST(Termio, ConfigurationChangeKeepsColoursTheProgramSet) {
  config::Config cfg = base();
  Bare b(cfg);
  ASSERT_TRUE(b.termio);
  auto& palette = b.termio->terminal.colors.palette;
  palette.set(5, {1, 1, 1});
  config::Config next = base();
  next.palette.colors[5] = {9, 9, 9};
  next.palette.colors[6] = {8, 8, 8};
  next.background = {7, 7, 7};
  next.cursor_style = config::CursorStyle::bar;
  ASSERT_TRUE(b.termio->change_config(DerivedConfig::from(next)));
  EXPECT_EQ(palette.current[5], (RGB{1, 1, 1}));
  EXPECT_EQ(palette.initial[5], (RGB{9, 9, 9}));
  EXPECT_EQ(palette.current[6], (RGB{8, 8, 8}));
  EXPECT_EQ(b.termio->terminal.colors.background.default_, (RGB{7, 7, 7}));
  EXPECT_EQ(b.termio->terminal.screen().cursor.visual_style, terminal::Screen::VisualStyle::bar);
  EXPECT_TRUE(b.termio->terminal.flags & terminal::Terminal::kDirtyPalette);
  // The colour-scheme report it queued for the program.
  auto queued = b.termio->mailbox->pop();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->tag, Message::Tag::color_scheme_report);
  EXPECT_FALSE(queued->flag);
}

TEST(Termio, InputEscapes) {
  EXPECT_EQ(decode_input_escapes("a\\nb\\r\\t\\\\\\'\\\""), std::string("a\nb\r\t\\'\""));
  EXPECT_EQ(decode_input_escapes("\\x41\\u{e9}\\u{1F600}"), std::string("A\xc3\xa9\xf0\x9f\x98\x80"));
  EXPECT_FALSE(decode_input_escapes("\\q"));
  EXPECT_FALSE(decode_input_escapes("\\x4"));
  EXPECT_FALSE(decode_input_escapes("\\u{110000}"));
  EXPECT_FALSE(decode_input_escapes("trailing\\"));
}

}  // namespace
}  // namespace halvane::termio
