/*
 * Checks both paths of a posted task: run inline for the context's owner, queued when another
 * thread posts it.
 */
#include "host/main_loop_post.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kavel::host {
namespace {

// The test thread plays the main loop: it owns the default context.
struct MainLoopPost : ::testing::Test {
  // Held throughout the test: GLib runs a task inline on a thread that can acquire the default
  // context, so otherwise the poster could run its own.
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(g_main_context_default());
  }
};

TEST_F(MainLoopPost, OnTheMainLoopATaskRunsAtOnce) {
  bool ran = false;
  EXPECT_TRUE(on_main_loop());
  post_to_main_loop([&] { ran = on_main_loop(); });
  EXPECT_TRUE(ran);
}

TEST_F(MainLoopPost, TasksFromAnotherThreadRunOnTheLoopInPostingOrder) {
  std::mutex mutex;
  std::vector<int> order;
  bool off_loop = true;
  std::thread poster([&] {
    off_loop = !on_main_loop();
    for (int i = 0; i < 50; ++i)
      post_to_main_loop([&, i] {
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
  });
  // After the join all 50 tasks are queued and off_loop can be read without a lock.
  poster.join();
  EXPECT_TRUE(off_loop);
  EXPECT_TRUE(order.empty());  // nothing ran on the posting thread
  // FALSE keeps an iteration from blocking, so this ends once nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace kavel::host
