#include "common/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kavel {
namespace {

// The test thread plays the main loop: it owns the default context.
struct MainLoop : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override {
    run_ready();
    g_main_context_release(g_main_context_default());
  }
  static void run_ready(GMainContext* loop = nullptr) {
    while (g_main_context_iteration(loop, FALSE)) {
    }
  }
};

TEST_F(MainLoop, OnTheLoopATaskPostedNowRunsAtOnceAndOneForLaterOnANextTurn) {
  std::vector<std::string> ran;
  EXPECT_TRUE(on_main_loop());
  post_to_main_loop([&] { ran.push_back("idle"); }, Post::when_idle);
  post_to_main_loop([&] { ran.push_back("later"); }, Post::later);
  post_to_main_loop([&] { ran.push_back(on_main_loop() ? "now" : "off the loop"); }, Post::now_on_loop);
  EXPECT_EQ(ran, std::vector<std::string>{"now"});
  run_ready();
  // The idle one waits for everything else, the later one posted after it too.
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "later", "idle"}));
}

TEST_F(MainLoop, TasksFromAnotherThreadRunOnTheLoopInPostingOrder) {
  for (Post when : {Post::now_on_loop, Post::later, Post::when_idle}) {
    SCOPED_TRACE(static_cast<int>(when));
    std::mutex mutex;
    std::vector<int> order;
    bool off_loop = true;
    std::thread poster([&] {
      off_loop = !on_main_loop();
      for (int i = 0; i < 50; ++i)
        post_to_main_loop(
            [&, i] {
              std::lock_guard lock(mutex);
              order.push_back(i);
            },
            when);
    });
    poster.join();
    EXPECT_TRUE(off_loop);
    EXPECT_TRUE(order.empty());  // nothing ran on the posting thread
    run_ready();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  }
}

TEST_F(MainLoop, ATaskForAGivenLoopRunsThereAndNotOnTheMainLoop) {
  GMainContext* own = g_main_context_new();
  bool ran = false;
  post_to_main_loop([&] { ran = true; }, Post::later, own);
  run_ready();
  EXPECT_FALSE(ran);
  run_ready(own);
  EXPECT_TRUE(ran);
  g_main_context_unref(own);
}

TEST_F(MainLoop, AWaitingCallerGetsTheWorksEndOrItsException) {
  std::atomic<int> step{0};
  std::string failure;
  std::thread caller([&] {
    run_on_main_loop([&] { step = on_main_loop() ? 1 : -1; });
    try {
      run_on_main_loop([] { throw std::runtime_error("no window"); });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    step = 2;
  });
  // Until the caller is done, the loop runs what it posts (a hang ends at the
  // test's limit).
  while (step != 2) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  caller.join();
  EXPECT_EQ(failure, "no window");
  bool ran = false;
  run_on_main_loop([&] { ran = true; });  // on the loop: at once
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kavel
