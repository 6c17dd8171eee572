/*
 * Checks that messages posted from several threads reach their surface complete and in order, and
 * that texts are cut to fit their fields. Producers push through a Mailbox, and the test thread
 * plays the main thread by calling tick, which drains the queue into the FakeSurface. The
 * recording host counts wakeups, which the tests also use to tell how far a producer has got.
 */
#include "surface/mailbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "surface/embedded_app.h"
#include "surface/testing/recording_host.h"
#include "test_wait.h"

namespace halvane::apprt::surface {
namespace {

using testing::FakeSurface;
using testing::RecordingHost;

// Waits for a condition with a generous deadline, never for a fixed time.
template <typename F>
bool eventually(F condition) {
  return test_wait::until(condition, std::chrono::milliseconds(1));
}

// 300 bytes exceed the 255 that Bytes keeps inline, so this message owns heap memory.
PwdChange heap_pwd() {
  std::string path(300, 'd');
  PwdChange message;
  message.path = Bytes::init({reinterpret_cast<const uint8_t*>(path.data()), path.size()}).value();
  return message;
}

TEST(SurfaceMailbox, AnInstantPushIntoAFullQueueFailsButStillWakesTheHost) {
  RecordingHost host;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  FakeSurface surface(*app, testing::fake_handle(1));
  Mailbox mailbox(*app, surface.id);
  // A push returns the new queue length, so the results count from 1 to 64, and 64 fills the
  // queue.
  for (uint32_t i = 1; i <= 64; ++i) ASSERT_EQ(mailbox.push(RingBell{}, datastruct::PushTimeout::instant()), i);
  // Not queued: its heap bytes are freed here (the leak checker would say).
  EXPECT_EQ(mailbox.push(heap_pwd(), datastruct::PushTimeout::instant()), 0u);
  // This one waits a millisecond for room, but nobody is draining, so it gives up as well.
  EXPECT_EQ(mailbox.push(RingBell{}, datastruct::PushTimeout::ns(1'000'000)), 0u);
  // 64 queued pushes and two failed ones make 66 wakeups, one for each push.
  EXPECT_EQ(host.wakeups.load(), 66u);
  app->core().tick(*app);
  EXPECT_EQ(surface.messages.size(), 64u);
}

TEST(SurfaceMailbox, ASenderHoldingTheTerminalMutexLetsItGoWhileTheQueueIsFull) {
  RecordingHost host;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  FakeSurface surface(*app, testing::fake_handle(1));
  Mailbox mailbox(*app, surface.id);
  // Leaves the queue full and the wakeup count at 64, so the next wakeup can only come from the
  // producer.
  for (int i = 0; i < 64; ++i) mailbox.push(RingBell{}, datastruct::PushTimeout::instant());

  std::mutex terminal_mutex;
  std::atomic<uint32_t> result{0};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::lock_guard lock(terminal_mutex);
    result = mailbox.push_releasing(CommandStarted{}, terminal_mutex);
    done = true;
  });
  // The producer found the queue full (it wakes the host before it lets go
  // of the mutex); the main thread can then take the mutex while the
  // producer waits for room, as a handler that reads the terminal would.
  ASSERT_TRUE(eventually([&] { return host.wakeups.load() == 65; }));
  // Retried because the producer wakes the host shortly before it unlocks, so the first attempts
  // may still find the mutex taken.
  ASSERT_TRUE(eventually([&] {
    if (!terminal_mutex.try_lock()) return false;
    terminal_mutex.unlock();
    return true;
  }));
  // Nothing has been drained yet, so the producer must still be waiting.
  EXPECT_FALSE(done.load());
  app->core().tick(*app);
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  producer.join();
  EXPECT_GT(result.load(), 0u);
  // The waiting message may have been queued after the first tick was over, so a second tick
  // collects it.
  app->core().tick(*app);
  ASSERT_EQ(surface.messages.size(), 65u);
  EXPECT_EQ(kind(surface.messages.back()), 17);
}

TEST(SurfaceMailbox, WithRoomTheSenderKeepsTheMutex) {
  RecordingHost host;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  // No surface is registered under this id; that does not matter because the test never ticks.
  Mailbox mailbox(*app, 1);
  std::mutex terminal_mutex;
  std::atomic<bool> pushed{false}, release{false};
  std::thread producer([&] {
    std::lock_guard lock(terminal_mutex);
    mailbox.push_releasing(RingBell{}, terminal_mutex);
    pushed = true;
    while (!release.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(eventually([&] { return pushed.load(); }));
  // The push had room and kept the lock, and the producer holds it until it is told to finish. Had
  // the push left the mutex unlocked, this attempt would succeed.
  EXPECT_FALSE(terminal_mutex.try_lock());
  release = true;
  producer.join();
}

TEST(SurfaceMailbox, ManyProducersLoseNothingWhileTheMainThreadTicks) {
  RecordingHost host;
  auto app = host.make_app();
  ASSERT_TRUE(app);
  FakeSurface surface(*app, testing::fake_handle(1));
  Mailbox mailbox(*app, surface.id);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      std::mutex terminal_mutex;  // each producer's own terminal
      for (int i = 0; i < kEach; ++i) {
        // The fields are borrowed as labels: total holds the producer's number and offset its
        // running count.
        ScrollbarUpdate message{uint64_t(t), uint64_t(i), 0};
        // Both ways of waiting are mixed, so the order must hold across a change from one to the
        // other.
        if (i % 2) {
          std::lock_guard lock(terminal_mutex);
          mailbox.push_releasing(message, terminal_mutex);
        } else {
          mailbox.push(message, datastruct::PushTimeout::forever());
        }
      }
    });
  }
  // Ticking goes on until all 2000 messages have arrived. Joining first would hang, because
  // producers wait for room that only a tick can make.
  ASSERT_TRUE(eventually([&] {
    app->core().tick(*app);
    return surface.messages.size() == size_t(kThreads * kEach);
  }));
  for (auto& producer : producers) producer.join();
  // Each producer's messages arrive in the order it sent them.
  std::vector<uint64_t> next(kThreads, 0);
  for (const auto& message : surface.messages) {
    const auto& update = std::get<ScrollbarUpdate>(message);
    // Messages of different producers may interleave, so each producer has its own expected
    // counter.
    EXPECT_EQ(update.offset, next[update.total]++);
  }
}

TEST(SurfaceMessages, TextsAreCutAtACharacterBoundary) {
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // é, two bytes each
  SetTitle title = set_title(accents);
  // The field has room for 255 bytes, but byte 255 is the second half of a character. The cut
  // moves back to 254, which is 127 whole characters.
  EXPECT_EQ(std::strlen(title.title), 254u);
  EXPECT_EQ(std::string(title.title), accents.substr(0, 254));

  const std::string ascii(300, 'a');
  EXPECT_EQ(std::strlen(set_title(ascii).title), 255u);
  DesktopNotification n = desktop_notification(ascii, ascii);
  EXPECT_EQ(std::strlen(n.title), 63u);
  EXPECT_EQ(std::strlen(n.body), 255u);
  EXPECT_STREQ(desktop_notification("t", "").body, "");
}

// The numbers follow the order of the variant's alternatives, so adding a kind in the middle would
// shift those behind it.
TEST(SurfaceMessages, KindsAreNumberedInOrder) {
  EXPECT_EQ(kind(SetTitle{}), 0);
  EXPECT_EQ(kind(ClipboardWrite{}), 4);
  EXPECT_EQ(kind(ChildExited{}), 7);
  EXPECT_EQ(kind(Reserved10{}), 10);
  EXPECT_EQ(kind(PwdChange{}), 14);
  EXPECT_EQ(kind(ScrollbarUpdate{}), 19);
  EXPECT_EQ(kind(SearchSelected{}), 21);
}

}  // namespace
}  // namespace halvane::apprt::surface
