#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/global.h"
#include "platform/test_support.h"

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
    // A thread that is gone: refused, logged, and the caller goes on.
    set_thread_priority(ThreadPriority::utility, "renderer_thread", 0x7ffffff0);
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "warning(renderer_thread): error setting QoS class err=error.Unexpected\n");
}

}  // namespace
}  // namespace halvane::os
