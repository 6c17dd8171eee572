/*
 * Checks that wake-ups sent to an event loop coalesce, that none is lost, and that an idle loop
 * sleeps. The small tests drive a loop by hand with single passes on one thread, so the number of
 * callbacks is exact. The failure test runs in a child process because it changes the log sinks
 * and reads standard error. The large test runs the loop on a thread of its own against four
 * producers, then watches that thread through /proc and its CPU clock before stopping it with a
 * second Async.
 */
#include "platform/watcher/async.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_wait.h"

#include "platform/global.h"
#include "platform/testing/process_state.h"

namespace halvane::watcher {
namespace {

using backend::CallbackAction;
using backend::Completion;
using backend::CompletionResult;
using backend::Loop;

struct Counter {
  int callbacks = 0;
  const Async* async = nullptr;
  bool notify_once_inside = false;
  int stop_after = 0;
};

// Notifies from within at most once, since the request is cleared first; otherwise each callback
// would cause another. Once stop_after is reached it stops the loop and disarms.
CallbackAction count(void* userdata, Loop& loop, Completion&, const CompletionResult&) {
  auto* counter = static_cast<Counter*>(userdata);
  counter->callbacks += 1;
  if (counter->notify_once_inside) {
    counter->notify_once_inside = false;
    EXPECT_TRUE(counter->async->notify().ok());
  }
  if (counter->callbacks >= counter->stop_after) {
    loop.stop();
    return CallbackAction::disarm;
  }
  return CallbackAction::rearm;
}

// A loop waiting on one async, whose callbacks `count` counts.
struct Waited {
  Loop loop;
  Async async;
  Counter counter;
  Completion completion;
  bool started = false;

  // False when the loop or the eventfd cannot be made.
  bool start(bool notify_once_inside = false) {
    if (!loop.init().ok()) return false;
    auto made = Async::init();
    if (!made.ok()) return false;
    async = *made;
    started = true;
    // The loop and the counter now hold addresses inside this object, so it must stay where it is
    // from here on. The limit of 100 is far above what the tests reach, so the callback keeps
    // rearming.
    counter = Counter{.async = &async, .notify_once_inside = notify_once_inside, .stop_after = 100};
    async.wait(loop, completion, &counter, count);
    return true;
  }
  ~Waited() {
    if (started) async.deinit();
  }
};

TEST(Async, NotificationsBeforeTheLoopRunsGiveOneCallback) {
  Waited w;
  ASSERT_TRUE(w.start());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.async.notify().ok());
  ASSERT_TRUE(w.loop.tick(true).ok());
  // A second pass that does not block would run a second callback if anything were left over from
  // the ten notifications.
  ASSERT_TRUE(w.loop.tick(false).ok());
  EXPECT_EQ(w.counter.callbacks, 1);
}

// The eventfd's counter tells how many notifications wrote to it.
uint64_t take_counter(const Async& async) {
  uint64_t counter = 0;
  // Reading also resets the counter to zero, so a test that still wants the loop to wake has to
  // write the value back.
  return read(async.fd(), &counter, sizeof(counter)) == sizeof(counter) ? counter : 0;
}

TEST(Async, OnlyTheFirstNotificationNotYetTakenWritesTheEventfd) {
  Waited w;
  ASSERT_TRUE(w.start());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.async.notify().ok());
  uint64_t written = take_counter(w.async);
  EXPECT_EQ(written, 1u);
  // Puts back what take_counter removed. The pending flag is still set at this point, so another
  // notify would not write and the loop would have nothing to wake for.
  ASSERT_EQ(write(w.async.fd(), &written, sizeof(written)), static_cast<ssize_t>(sizeof(written)));
  ASSERT_TRUE(w.loop.tick(true).ok());
  EXPECT_EQ(w.counter.callbacks, 1);
  // Taken by the loop: the next notification writes again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.async.notify().ok());
  EXPECT_EQ(take_counter(w.async), 1u);
}

// The flag is cleared before the callback runs, so a notify from inside it writes to the eventfd
// again and is not swallowed as already pending.
TEST(Async, NotificationInsideTheCallbackGivesOneMore) {
  Waited w;
  ASSERT_TRUE(w.start(true));
  ASSERT_TRUE(w.async.notify().ok());
  ASSERT_TRUE(w.loop.tick(true).ok());
  EXPECT_EQ(w.counter.callbacks, 1);
  // The notification is pending already: passes that do not block see it.
  ASSERT_TRUE(w.loop.tick(false).ok());
  ASSERT_TRUE(w.loop.tick(false).ok());
  EXPECT_EQ(w.counter.callbacks, 2);
}

TEST(Async, NotifyOnADestroyedAsyncFailsAndLogs) {
  auto run = halvane::testing::run_in_child([] {
    global::state.log_sinks = {.stderr = true, .syslog = false};
    auto async = Async::init();
    if (!async.ok()) return 10;
    async->deinit();
    // deinit dropped the flag and set the descriptor to -1, so notify goes straight to the write,
    // which fails with EBADF.
    return async->notify().error() == Error::EventfdWriteFailed ? 0 : 11;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "warning: eventfd write err=" + std::to_string(EBADF) + "\n");
}

// CPU time used by that one thread, in nanoseconds; time spent asleep does not count.
uint64_t thread_cpu_ns(pthread_t thread) {
  clockid_t clock;
  pthread_getcpuclockid(thread, &clock);
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct Consumer {
  std::atomic<uint64_t>* produced;
  std::atomic<uint64_t> seen{0};
  std::atomic<uint64_t> callbacks{0};
};

TEST(Async, MillionWakeUpsFromFourThreadsCoalesceAndNoneIsLost) {
  constexpr int kProducers = 4;
  constexpr uint64_t kEach = 250'000;
  std::atomic<uint64_t> produced{0};
  Consumer consumer{&produced};
  auto wake = Async::init();
  auto stop = Async::init();
  ASSERT_TRUE(wake.ok() && stop.ok());

  std::atomic<bool> ready{false};
  std::atomic<pid_t> loop_tid{0};
  std::thread loop_thread([&] {
    loop_tid = gettid();
    Loop loop;
    ASSERT_TRUE(loop.init().ok());
    Completion wake_c, stop_c;
    wake->wait(loop, wake_c, &consumer, [](void* userdata, Loop&, Completion&, const CompletionResult&) {
      auto* c = static_cast<Consumer*>(userdata);
      c->callbacks += 1;
      // Producers add to the total before they notify, so a callback that follows the last
      // notification reads the full count. Were a wake-up lost, seen would stay below the total.
      c->seen.store(c->produced->load());
      return CallbackAction::rearm;
    });
    stop->wait(loop, stop_c, nullptr, [](void*, Loop& loop, Completion&, const CompletionResult&) {
      loop.stop();
      return CallbackAction::disarm;
    });
    // One pass that does not block is made before ready is set, so the producers start only after
    // both waits were added and the loop has worked once.
    ASSERT_TRUE(loop.tick(false).ok());
    ready = true;
    ASSERT_TRUE(loop.run().ok());
  });
  while (!ready) std::this_thread::yield();

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (uint64_t i = 0; i < kEach; ++i) {
        produced.fetch_add(1);
        ASSERT_TRUE(wake->notify().ok());
      }
    });
  }
  for (auto& producer : producers) producer.join();

  const uint64_t total = kProducers * kEach;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Waits for the value and not for a number of callbacks, which depends on how the notifications
  // happen to coalesce: anything from 1 to 1,000,000 is accepted below.
  while (consumer.seen.load() != total && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(consumer.seen.load(), total) << "the last wake-up was lost";
  EXPECT_GE(consumer.callbacks.load(), 1u);
  EXPECT_LE(consumer.callbacks.load(), total);

  // Idle: the loop thread sleeps in the kernel. Once it is seen blocked in
  // a system call, it stays in that same call, its CPU time unmoved, however
  // often it is looked at; a loop that spins is seen running or in another call.
  const std::string syscall_file = "/proc/self/task/" + std::to_string(loop_tid.load()) + "/syscall";
  // The kernel gives "running" for a thread that is not blocked, and otherwise the system call's
  // number and arguments with the stack and program counters, so equal lines mean the same call
  // from the same place.
  auto in_kernel = [&] {
    std::ifstream in(syscall_file);
    std::string line;
    std::getline(in, line);
    return line;
  };
  std::string blocked;
  // The last callback may still be finishing when the total is seen, so the thread is given time
  // to go to sleep before it is measured.
  ASSERT_TRUE(test_wait::until([&] {
    blocked = in_kernel();
    return !blocked.empty() && blocked != "running";
  }, std::chrono::milliseconds(1))) << "the idle loop never blocked";
  uint64_t cpu_before = thread_cpu_ns(loop_thread.native_handle());
  for (int look = 0; look < 500; ++look) {
    std::this_thread::yield();
    ASSERT_EQ(in_kernel(), blocked) << "the idle loop woke up or spins";
  }
  uint64_t cpu_after = thread_cpu_ns(loop_thread.native_handle());
  // Less than one millisecond of CPU time over the 500 looks.
  EXPECT_LT(cpu_after - cpu_before, 1'000'000u) << "the idle loop spins";
  uint64_t callbacks_idle = consumer.callbacks.load();

  ASSERT_TRUE(stop->notify().ok());
  loop_thread.join();
  // The stop has its own eventfd, so ending the loop must not run the wake callback again.
  EXPECT_EQ(consumer.callbacks.load(), callbacks_idle);
  // Closed only after the join, when the loop can no longer be waiting on either descriptor.
  wake->deinit();
  stop->deinit();
}

}  // namespace
}  // namespace halvane::watcher
