#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/global.h"
#include "platform/loop_thread.h"
#include "platform/testing/process_state.h"

namespace halvane::os {
namespace {

TEST(Thread, NamedWithTheEngineStack) {
  std::string name;
  size_t stack = 0;
  size_t guard = 0;
  auto thread = Thread::spawn("io-reader", [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(name, "io-reader");
  EXPECT_GE(stack, kThreadStackSize);
  EXPECT_GE(guard, kThreadGuardSize);
}

TEST(Thread, LongNamesAreCut) {
  std::string name;
  auto thread = Thread::spawn("a-very-long-thread-name", [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
  });
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(name, "a-very-long-thr");
}

TEST(Thread, PriorityIsSetOrTheRefusalLogged) {
  auto run = halvane::testing::run_in_child([] {
    global::state.log_sinks = {.stderr = true, .syslog = false};
    set_thread_priority(ThreadPriority::utility, "renderer_thread");
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) != 5) return 10;
    // A thread that is gone: refused, logged once, and the caller goes on.
    set_thread_priority(ThreadPriority::utility, "renderer_thread", 0x7ffffff0);
    set_thread_priority(ThreadPriority::user_interactive, "renderer_thread", 0x7ffffff0);
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "warning(renderer_thread): error setting QoS class err=error.Unexpected\n");
}

TEST(Thread, PriorityNeverGoesWhereTheThreadCannotComeBackFrom) {
  using P = ThreadPriority;
  struct Case {
    int base, floor;
    int interactive, initiated, utility;
  };
  const Case cases[] = {
      {0, -20, -5, 0, 5},   // CAP_SYS_NICE: the whole range
      {0, 20, 0, 0, 0},     // an ordinary user (RLIMIT_NICE 0): a raised value could not come back
      {0, -2, -2, 0, 5},    // RLIMIT_NICE 22: down to -2 only
      {0, 1, 0, 0, 0},      // the floor above the base: never raised
      {10, 20, 10, 10, 10}, // started niced by the user: stays there
      {17, -20, 12, 17, 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priority_nice(P::user_interactive, c.base, c.floor), c.interactive) << c.base << " " << c.floor;
    EXPECT_EQ(priority_nice(P::user_initiated, c.base, c.floor), c.initiated) << c.base << " " << c.floor;
    EXPECT_EQ(priority_nice(P::utility, c.base, c.floor), c.utility) << c.base << " " << c.floor;
  }
}

// An ordinary user's renderer hidden and shown again: no refusal, and the
// thread keeps the nice value it started with.
TEST(Thread, AnOrdinaryUsersThreadKeepsItsPriorityWithoutWarnings) {
  auto run = halvane::testing::run_in_child([] {
    global::state.log_sinks = {.stderr = true, .syslog = false};
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0) return 10;
    if (getuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 11;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    for (ThreadPriority p : {ThreadPriority::utility, ThreadPriority::user_interactive, ThreadPriority::utility,
                             ThreadPriority::user_initiated}) {
      set_thread_priority(p, "renderer_thread");
      if (getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) != base) return 12;
    }
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

// The renderer's and the I/O thread's start and stop: a stop asked for before
// the thread listens still ends its run.
TEST(LoopThread, RunsItsLoopUntilAskedToStopEvenWhenAskedEarly) {
  LoopThread thread;
  ASSERT_TRUE(thread.init());
  std::atomic<bool> go = false, ran = false;
  ASSERT_TRUE(thread.spawn("loop-test", [&] {
    while (!go) std::this_thread::yield();
    thread.wait_for_stop();
    ran = static_cast<bool>(thread.loop().run());
  }));
  thread.request_stop();
  go = true;
  thread.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.loop().stopped());
  EXPECT_FALSE(thread.joinable());
  thread.deinit();
}

}  // namespace
}  // namespace halvane::os
