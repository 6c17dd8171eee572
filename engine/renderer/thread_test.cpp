#include "renderer/thread.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/testing/renderer_fixture.h"
#include "terminal/modes.h"
#include "termio/testing/pty_session.h"

namespace halvane::renderer {
namespace {

using termio::testing::wait_until;
using Tag = Message::Tag;

namespace mode = terminal::modes::mode;

struct ThreadFixture : testing::RendererFixture {
  explicit ThreadFixture(config::CustomShaderAnimation animation = config::CustomShaderAnimation::true_,
                         size_t custom_shaders = 0) {
    api.custom_shaders = custom_shaders;
    auto t = Thread::create(*renderer, state, animation);
    EXPECT_TRUE(t);
    thread = std::move(*t);
    // Runs on the renderer thread, where its flags may be read.
    api.on_draw = [this] {
      (thread->flags.cursor_blink_visible ? drawn_with_cursor : drawn_without_cursor).fetch_add(1);
      focused_at_draw.store(thread->flags.focused);
    };
  }
  // Runs the thread with `link` as the display link, until its first frame
  // is drawn and the link knows whom to ask for the next.
  bool spawn_with(testing::ScriptedLink& link) {
    api.link = &link;
    return thread->spawn() && wait_until([&] { return api.draws.load() >= 1 && link.draw_now.load() != nullptr; });
  }
  // DEC private modes, as a program sets them.
  void set_mode(terminal::modes::Mode m, bool value) {
    std::lock_guard lock(mutex);
    terminal.t.modes.set(m, value);
  }
  std::unique_ptr<Thread> thread;
  std::atomic<int> drawn_with_cursor{0};
  std::atomic<int> drawn_without_cursor{0};
  std::atomic<bool> focused_at_draw{true};
};

TEST(RendererThread, StartsRedrawsOnAWakeupAndStopsCleanly) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  // The first wake-up comes by itself.
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  EXPECT_TRUE(f.api.entered.load());
  const uint64_t before = f.api.draws.load();
  f.print("more output");
  f.thread->link().wakeup();
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() > before; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_TRUE(f.api.exited.load());
  EXPECT_TRUE(f.thread->mailbox().closed());
  EXPECT_EQ(f.renderer->snapshot.row_data[0].cells[0].raw.codepoint(), uint32_t('m'));
}

TEST(RendererThread, TheCursorBlinksOnItsTimer) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  // The timer starts with the first frame that shows a blinking cursor.
  f.set_mode(mode::cursor_blinking, true);
  f.thread->link().wakeup();
  // Each expiry toggles the cursor and asks for a frame.
  ASSERT_TRUE(wait_until([&] { return f.drawn_with_cursor.load() >= 1 && f.drawn_without_cursor.load() >= 2; }));
  f.thread->request_stop();
  f.thread->join();
}

TEST(RendererThread, LosingFocusStopsTheBlinkAndRegainingShowsTheCursor) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::focus, false)));
  ASSERT_TRUE(wait_until([&] { return !f.focused_at_draw.load(); }));
  const int with = f.drawn_with_cursor.load();
  ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::focus, true)));
  // Focus gain shows the cursor at once, in the frame of the same wake-up.
  ASSERT_TRUE(wait_until([&] { return f.focused_at_draw.load() && f.drawn_with_cursor.load() > with; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_TRUE(f.renderer->focused);
  EXPECT_TRUE(f.renderer->focus_changed);
}

// Wake-ups with nothing new draw no frame; one change draws exactly one.
TEST(RendererThread, OnlyAChangeMakesAFrame) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  const uint64_t first = f.api.frames.load();
  EXPECT_EQ(first, 1u);
  const auto wake = [&] {
    const uint64_t before = f.api.draws.load();
    f.thread->link().wakeup();
    return wait_until([&] { return f.api.draws.load() > before; });
  };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(wake());
  EXPECT_EQ(f.api.frames.load(), first) << "a wake-up with nothing new drew a frame";
  f.print("k");
  ASSERT_TRUE(wake());
  EXPECT_EQ(f.api.frames.load(), first + 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(wake());
  EXPECT_EQ(f.api.frames.load(), first + 1);
  f.thread->request_stop();
  f.thread->join();
}

// While output keeps arriving, changes right after one of its frames wait
// for that frame to age; the output stopping draws the last of them at once.
TEST(RendererThread, WhileOutputArrivesFramesWaitAndTheLastComesWhenItStops) {
  ThreadFixture f;
  f.thread->flood_frame_interval_ns = 3'600'000'000'000;  // only the output stopping ends a wait
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  // The output's first change is drawn at once; the flood is what follows.
  f.thread->link().output(true);
  f.print("_");
  f.thread->link().output_changed();
  ASSERT_TRUE(wait_until([&] { return f.api.frames.load() >= 2; }));
  const uint64_t first = f.api.frames.load();
  for (char c = 'a'; c <= 'j'; ++c) {
    f.print(std::string(1, c));
    f.thread->link().wakeup();
  }
  // A message drained after every one of those wake-ups: once it is
  // applied, the thread has seen them all.
  Message marker = Message::make(Tag::resize);
  marker.size.padding.top = 7;
  ASSERT_TRUE(f.thread->mailbox().send(marker));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(f.renderer->draw_lock);
    return f.renderer->size.padding.top == 7;
  }));
  EXPECT_EQ(f.api.frames.load(), first) << "a change right after a frame waits while output arrives";
  f.thread->link().output(false);
  ASSERT_TRUE(wait_until([&] { return f.api.frames.load() > first; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.api.frames.load(), first + 1) << "ten changes of one flood, one frame";
  EXPECT_EQ(f.renderer->snapshot.row_data[0].cells[10].raw.codepoint(), uint32_t('j'));
}

// Output that begins after a pause is drawn at once, however recent the last
// frame: a key's echo right after the one before it, and the echo after a
// wake-up that drew nothing (the key's own blink reset), wait for no pace.
// The interval is an hour: only a frame drawn without the timer comes.
TEST(RendererThread, OutputAfterAPauseIsDrawnAtOnce) {
  ThreadFixture f;
  f.thread->flood_frame_interval_ns = 3'600'000'000'000;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  for (const char* key : {"a", "b", "c"}) {
    const uint64_t frames = f.api.frames.load(), draws = f.api.draws.load();
    // A wake-up with nothing new: an update, no frame.
    ASSERT_TRUE(f.thread->link().reset_cursor_blink());
    f.thread->link().wakeup();
    ASSERT_TRUE(wait_until([&] { return f.api.draws.load() > draws; })) << key;
    f.thread->link().output(true);
    f.print(key);
    f.thread->link().output_changed();
    ASSERT_TRUE(wait_until([&] { return f.api.frames.load() > frames; })) << "the echo of " << key << " waited";
    f.thread->link().output(false);
  }
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.renderer->snapshot.row_data[0].cells[2].raw.codepoint(), uint32_t('c'));
}

// A frame held back while output goes on is drawn when the interval is up,
// and the flood's later changes, told as the read thread tells them, bring
// the frames after it.
TEST(RendererThread, AFrameHeldBackByAFloodIsDrawnOnItsTimer) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  f.thread->link().output(true);
  for (const char* text : {"x", "y", "z"}) {
    const uint64_t before = f.api.frames.load();
    f.print(text);
    f.thread->link().output_changed();
    ASSERT_TRUE(wait_until([&] { return f.api.frames.load() > before; })) << text;
  }
  f.thread->request_stop();
  f.thread->join();
}

// A slow frame does not quicken the next: during a flood a frame is due an
// interval after the last one began, however late in the loop's pass the
// output asking for it is seen.
TEST(RendererThread, AFloodsFramesKeepTheirPaceAfterASlowDraw) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  ThreadFixture f;
  // Long enough that a frame's own update, however slow under load, cannot
  // bring two frames within three quarters of it.
  const milliseconds interval(1000);
  f.thread->flood_frame_interval_ns = 1'000'000'000;
  std::mutex mutex;
  std::vector<Clock::time_point> drawn;
  std::atomic<bool> flooding{false};
  f.api.on_draw = [&] {
    if (!flooding.load()) return;
    {
      std::lock_guard lock(mutex);
      drawn.push_back(Clock::now());
    }
    // Half an interval of drawing, and output arriving meanwhile.
    std::this_thread::sleep_for(interval / 2);
    f.print("x");
    f.thread->link().output_changed();
  };
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  flooding.store(true);
  f.thread->link().output(true);
  f.print("x");
  f.thread->link().output_changed();
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return drawn.size() >= 3;
  }));
  flooding.store(false);
  f.thread->link().output(false);
  f.thread->request_stop();
  f.thread->join();
  // Lateness only lengthens the gaps; the fault this guards against halves them.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(drawn[i] - drawn[i - 1], interval * 3 / 4) << "frame " << i << " came early";
  }
}

// An idle terminal with a blinking cursor draws once per blink, each time
// in the other state: nothing else wakes the thread to draw (no frame clock,
// no timer at a frame rate).
TEST(RendererThread, AnIdleBlinkingCursorDrawsOncePerBlinkAndNothingElse) {
  ThreadFixture f;
  f.set_mode(mode::cursor_blinking, true);
  std::mutex mutex;
  std::vector<bool> states;
  f.api.on_draw = [&] {
    std::lock_guard lock(mutex);
    states.push_back(f.thread->flags.cursor_blink_visible);
  };
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return states.size() >= 7;
  }));
  f.thread->request_stop();
  f.thread->join();
  std::lock_guard lock(mutex);
  for (size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << "draw " << i << " of a blink state already shown";
  EXPECT_EQ(f.api.frames.load(), states.size()) << "every draw a frame of its own";
}

// No blink timer wakes a surface whose cursor does not blink, is hidden, or
// is not focused.
TEST(RendererThread, TheBlinkTimerRunsOnlyForABlinkingCursorInFocus) {
  struct Case {
    bool blinking, shown, focused;
    bool armed;
  };
  for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                       Case{true, true, false, false}}) {
    ThreadFixture f;
    f.set_mode(mode::cursor_blinking, c.blinking);
    f.set_mode(mode::cursor_visible, c.shown);
    f.thread->flags.focused = c.focused;
    ASSERT_TRUE(f.thread->spawn());
    ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
    f.thread->request_stop();
    f.thread->join();
    EXPECT_EQ(f.thread->cursor_timer_armed(), c.armed) << c.blinking << c.shown << c.focused;
  }
}

// While the display cannot take a frame, output waits in the terminal; the
// frame the display link asks for then shows it.
TEST(RendererThread, AFrameLeftToTheDisplayLinkShowsTheOutputOfItsWakeup) {
  ThreadFixture f;
  testing::ScriptedLink link;
  ASSERT_TRUE(f.spawn_with(link));
  link.can_draw.store(false);
  const uint64_t draws = f.api.draws.load(), requests = link.requests.load();
  f.print("later");
  f.thread->link().wakeup();
  ASSERT_TRUE(wait_until([&] { return link.requests.load() > requests; }));
  EXPECT_EQ(f.api.draws.load(), draws);
  link.can_draw.store(true);
  ASSERT_TRUE(link.draw_now.load()->notify());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() > draws; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.renderer->snapshot.row_data[0].cells[0].raw.codepoint(), uint32_t('l'));
  EXPECT_EQ(f.api.frames.load(), 2u);
}

// Once the display has refused a frame, output until its refresh does not
// wake the thread: the frame the display link asks for shows it all.
TEST(RendererThread, OutputWaitingForTheDisplayDoesNotWakeTheThread) {
  ThreadFixture f;
  testing::ScriptedLink link;
  ASSERT_TRUE(f.spawn_with(link));
  link.can_draw.store(false);
  const uint64_t requests = link.requests.load();
  f.print("a");
  f.thread->link().output_changed();
  ASSERT_TRUE(wait_until([&] { return link.requests.load() > requests; }));
  // Stopped after that wake-up, the thread takes no more notifications:
  // whether output still writes the wake-up is left for the test to see.
  f.thread->request_stop();
  f.thread->join();
  const int fd = f.thread->mailbox().wakeup().fd();
  watcher::drain(fd);
  f.print("b");
  f.thread->link().output_changed();
  pollfd ready{fd, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0) << "output woke a thread that waits for the display";
}

TEST(RendererThread, ResizeAndConfigurationMessagesReachTheRenderer) {
  ThreadFixture f;
  // Read where the renderer thread draws: the two messages may be drained by
  // one wake-up or by two, before the first draw or after it.
  std::atomic<bool> drawn_with_both{false};
  f.api.on_draw = [&] {
    if (f.renderer->size.padding == size::Padding{7, 7, 3, 3} && f.renderer->uniforms.min_contrast == 3.0f) {
      drawn_with_both.store(true);
    }
  };
  ASSERT_TRUE(f.thread->spawn());
  Message resize = Message::make(Tag::resize);
  resize.size.padding = {7, 7, 3, 3};
  ASSERT_TRUE(f.thread->mailbox().send(resize));
  config::Config cfg = config::clone(config::default_config());
  cfg.minimum_contrast = 3;
  Message change = Message::make(Tag::change_config);
  change.config = new ConfigChange{config::CustomShaderAnimation::always, std::move(*generic::DerivedConfig::init(cfg))};
  ASSERT_TRUE(f.thread->mailbox().send(change));
  ASSERT_TRUE(wait_until([&] { return drawn_with_both.load(); }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.renderer->size.padding, (size::Padding{7, 7, 3, 3}));
  EXPECT_EQ(f.renderer->uniforms.min_contrast, 3.0f);
  EXPECT_EQ(f.thread->custom_shader_animation, config::CustomShaderAnimation::always);
  // No custom shaders: no draw timer.
  EXPECT_FALSE(f.thread->draw_timer_active);
}

// A producer that holds the terminal mutex and finds the mailbox full lets
// go of the mutex while it waits: the renderer thread, stuck on that mutex
// in its frame update, gets through, drains, and can be stopped and joined.
TEST(RendererThread, AFullMailboxNeverDeadlocksAProducerHoldingTheTerminalMutex) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::lock_guard lock(f.mutex);
    f.thread->link().wakeup();  // the renderer thread now waits for the mutex
    for (int i = 0; i < 200; ++i) f.thread->mailbox().send(Message::make(Tag::visible, true), &f.mutex);
    done.store(true);
  });
  EXPECT_TRUE(wait_until([&] { return done.load(); }));
  producer.join();
  EXPECT_EQ(f.thread->mailbox().dropped(), 0u);
  f.thread->request_stop();
  f.thread->join();
}

TEST(RendererThread, BecomingVisibleUpdatesAndDrawsAtOnce) {
  ThreadFixture f;
  ASSERT_TRUE(f.thread->spawn());
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1; }));
  ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::visible, false)));
  ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::focus, false)));
  ASSERT_TRUE(wait_until([&] { return f.thread->mailbox().size() == 0; }));
  const uint64_t hidden = f.api.draws.load();
  f.print("while hidden");
  ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::visible, true)));
  ASSERT_TRUE(wait_until([&] { return f.api.draws.load() > hidden; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.renderer->snapshot.row_data[0].cells[0].raw.codepoint(), uint32_t('w'));
}

TEST(RendererThread, AnimatedShadersRedrawOnTheDrawTimerWhileTheModeAsks) {
  using A = config::CustomShaderAnimation;
  {
    // Far more frames than wake-ups and blinks could give in the deadline.
    ThreadFixture f(A::true_, 1);
    ASSERT_TRUE(f.thread->spawn());
    ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 200; }));
    // Unfocused, "true" stops the timer.
    ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::focus, false)));
    ASSERT_TRUE(wait_until([&] { return !f.focused_at_draw.load(); }));
    f.thread->request_stop();
    f.thread->join();
    EXPECT_FALSE(f.thread->draw_timer_active);
  }
  struct Case {
    A mode;
    size_t shaders;
    bool focused;
    bool active;
  };
  for (const Case c : {Case{A::always, 1, false, true}, Case{A::false_, 1, true, false}, Case{A::always, 0, true, false},
                       Case{A::true_, 1, true, true}}) {
    ThreadFixture f(c.mode, c.shaders);
    ASSERT_TRUE(f.thread->spawn());
    if (!c.focused) { ASSERT_TRUE(f.thread->mailbox().send(Message::make(Tag::focus, false))); }
    ASSERT_TRUE(wait_until([&] { return f.api.draws.load() >= 1 && f.focused_at_draw.load() == c.focused; }));
    f.thread->request_stop();
    f.thread->join();
    EXPECT_EQ(f.thread->draw_timer_active, c.active) << static_cast<int>(c.mode) << " " << c.shaders;
  }
}

TEST(RendererThread, ANewFontGridTakesItsCellSizeAndGivesUpTheOldGrid) {
  ThreadFixture f;
  config::Config cfg = config::clone(config::default_config());
  cfg.font_family.list.clear();
  auto bigger = f.grids.ref(cfg, font::FaceSize{24, 72, 72});
  ASSERT_TRUE(bigger);
  // The renderer's own reference on its first grid, as the surface hands it.
  auto own = f.grids.ref(cfg, font::FaceSize{12, 72, 72});
  ASSERT_TRUE(own);
  ASSERT_EQ(f.grids.ref_count(own->key), 2u);
  ASSERT_TRUE(f.thread->spawn());
  Message m = Message::make(Tag::font_grid);
  m.font_grid = {&f.grids, bigger->grid, own->key};
  ASSERT_TRUE(f.thread->mailbox().send(m));
  ASSERT_TRUE(wait_until([&] { return f.grids.ref_count(own->key) == 1; }));
  f.thread->request_stop();
  f.thread->join();
  EXPECT_EQ(f.renderer->font_grid, bigger->grid);
  EXPECT_EQ(f.renderer->size.cell.height, bigger->grid->metrics.cell_height);
  EXPECT_EQ(f.renderer->uniforms.cell_size[1], static_cast<float>(bigger->grid->metrics.cell_height));
  EXPECT_GT(bigger->grid->metrics.cell_height, own->grid->metrics.cell_height);
  f.renderer->font_grid = own->grid;
  f.grids.deref(bigger->key);
}

}  // namespace
}  // namespace halvane::renderer
