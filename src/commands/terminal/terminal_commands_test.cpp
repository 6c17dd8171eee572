/*
 * Tests the terminal commands and the one-slot reply channel against a fake host whose main loop
 * is a plain queue. Commands that wait for an answer run on a second thread, while the test thread
 * plays the main loop and runs or drops the queued tasks; with run_at_once the task runs inside
 * post and no second thread is needed. The host records its calls as text, so a test can compare
 * both their order and their arguments. A test joins the calling thread before it reads the
 * outcome.
 */
#include "commands/terminal/terminal_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app_error_support.h"
#include "commands/terminal/reply_channel.h"
#include "common/app_error.h"

namespace kavel::terminal {
namespace {

// A host whose main loop is a queue: tasks run when the test says so, on the
// test's thread, or are dropped unrun.
struct QueueHost : TerminalHost {
  // Guards the queue only. The other members rely on order: a calling thread touches them before
  // its post takes this lock, and the test thread goes on only after seeing the queued task.
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  std::vector<std::string> calls;
  std::optional<std::string> parent_failure, post_failure;
  bool show_result = true;
  bool run_at_once = false;  // the caller is the main loop
  int posts = 0;

  std::variant<void*, std::string> parent_view(const std::string& window) override {
    // A refused window returns before the call is recorded, so calls holds no "parent" entry for
    // it.
    if (parent_failure) return *parent_failure;
    calls.push_back("parent " + window);
    return static_cast<void*>(this);
  }
  std::optional<std::string> post(std::function<void()> task) override {
    // Returns before the count, so posts tells how many tasks were accepted and stays 0 when
    // posting fails.
    if (post_failure) return post_failure;
    ++posts;
    if (run_at_once) {
      // Runs before post returns, as the real host does on its own main loop. No lock is held, so
      // the task may post again.
      task();
      return std::nullopt;
    }
    std::lock_guard lock(mutex);
    queue.push_back(std::move(task));
    posted.notify_all();
    return std::nullopt;
  }
  bool show(void* parent, int64_t id, const char* wd, double x, double y, double w, double h) override {
    // The pointer handed out by parent_view has to arrive here unchanged.
    EXPECT_EQ(parent, this);
    calls.push_back("show " + std::to_string(id) + " " + wd + " " + std::to_string(int(x)) + "," +
                    std::to_string(int(y)) + "," + std::to_string(int(w)) + "," + std::to_string(int(h)));
    return show_result;
  }
  void hide(int64_t id) override { calls.push_back("hide " + std::to_string(id)); }
  std::string last_frame(int64_t id) override {
    calls.push_back("frame " + std::to_string(id));
    return "data:image/png;base64,AA==";
  }
  std::string screen_text(int64_t id) override {
    calls.push_back("text " + std::to_string(id));
    return "$ ls\nREADME.md";
  }
  void destroy(int64_t id) override { calls.push_back("destroy " + std::to_string(id)); }
  void page_frame_drawn(void* parent, int64_t wait) override {
    EXPECT_EQ(parent, this);
    calls.push_back("drawn " + std::to_string(wait));
  }

  // Waits until `n` tasks are queued, then runs (or drops) them in order.
  void run_queued(size_t n, bool drop = false) {
    std::deque<std::function<void()>> tasks;
    {
      std::unique_lock lock(mutex);
      posted.wait(lock, [&] { return queue.size() >= n; });
      // Takes the tasks out under the lock but runs them after it is released. Dropped tasks die
      // with this local deque on return; that destroys the reply sender they hold, closes the
      // channel and wakes the waiting caller. Left in the queue, they would keep the caller
      // blocked and a later join would hang.
      tasks.swap(queue);
    }
    for (auto& t : tasks)
      if (!drop) t();
  }
};

// Runs the show on a thread of its own (it waits for the main loop); its error text, or "ok".
std::thread show_on_thread(TerminalHost* host, std::string& outcome, const std::string& wd = "/p") {
  // The host and outcome are used by reference and must outlive the thread; wd is copied. Only
  // AppError is caught, so an exception of another type would end the process.
  return std::thread([host, &outcome, wd] {
    try {
      show_embedded_terminal(host, "main", 7, wd, 1, 2, 30, 40);
      outcome = "ok";
    } catch (const AppError& e) {
      outcome = e.text();
    }
  });
}

TEST(TerminalCommands, ShowWaitsForTheMainLoopAndAnswersItsResult) {
  struct Case {
    bool shown;
    bool drop;
    const char* outcome;
  };
  // The third case would have shown the view, but its task is dropped unrun, so the caller gets
  // kRequestDropped and not the result of show.
  for (Case c : {Case{true, false, "ok"}, Case{false, false, kNotCreated}, Case{true, true, kRequestDropped}}) {
    QueueHost host;
    host.show_result = c.shown;
    std::string outcome;
    std::thread caller = show_on_thread(&host, outcome);
    host.run_queued(1, c.drop);
    caller.join();
    EXPECT_EQ(outcome, c.outcome);
    if (!c.drop) {
      EXPECT_EQ(host.calls, (std::vector<std::string>{"parent main", "show 7 /p 1,2,30,40"}));
    }
  }
}

TEST(TerminalCommands, OnTheMainLoopTheReplyIsSentBeforeAnyoneWaits) {
  QueueHost host;
  // The value is already in the slot when the command starts to wait, so the wait ends at once; a
  // channel that needed a waiting receiver would deadlock here. The box of size 0 also passes, as
  // only negative sizes are refused.
  host.run_at_once = true;
  show_embedded_terminal(&host, "launcher", 3, "/tmp", 0, 0, 0, 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"parent launcher", "show 3 /tmp 0,0,0,0"}));
}

TEST(TerminalCommands, HideAndResetPostedAfterAShowRunAfterIt) {
  QueueHost host;
  std::string outcome;
  std::thread caller = show_on_thread(&host, outcome);
  {
    // Without this wait, the hide and reset posted from this thread could get into the queue ahead
    // of the show. Both return without waiting for their tasks, so this thread is free to run the
    // queue afterwards.
    std::unique_lock lock(host.mutex);
    host.posted.wait(lock, [&] { return host.queue.size() == 1; });
  }
  hide_embedded_terminal(&host, 7);
  reset_embedded_terminal(&host, 7);
  host.run_queued(3);
  caller.join();
  EXPECT_EQ(outcome, "ok");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"parent main", "show 7 /p 1,2,30,40", "hide 7", "destroy 7"}));
}

TEST(TerminalCommands, RefusalsPostNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> parent_failure, post_failure;
    std::string wd;
    const char* text;
  };
  // The explicit length 4 keeps the NUL and the "b" in the path; built from the literal alone, the
  // string would end at "/a".
  const Case cases[] = {
      {"nul in path", {}, {}, std::string("/a\0b", 4), kNulInPath},
      {"no parent view", "window not found: main", {}, "/a", "window not found: main"},
      {"posting fails", {}, "the main loop is gone", "/a", "the main loop is gone"},
  };
  for (const auto& c : cases) {
    QueueHost host;
    host.run_at_once = true;  // a wrongly posted show does not wait
    host.parent_failure = c.parent_failure;
    host.post_failure = c.post_failure;
    EXPECT_EQ(dovrin_test::error_text([&] { show_embedded_terminal(&host, "main", 1, c.wd, 0, 0, 1, 1); }), c.text)
        << c.name;
    EXPECT_EQ(host.posts, 0) << c.name;
  }
  // Boxes no window has: refused before anything is posted, so a huge
  // surface is never made.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // 1e308 is finite but over the limit of 100000, and 100001 is just past it. -1 and -0.5 are
  // within the limit and fail only because a width or height may not be negative.
  const std::array<double, 4> boxes[] = {
      {0, 0, 1e308, 1e308}, {0, 0, inf, 10}, {nan, 0, 10, 10}, {0, -inf, 10, 10}, {0, 0, -1, 10},
      {0, 0, 10, -0.5},     {0, 0, 100001, 10}, {-100001, 0, 10, 10}, {0, 1e9, 10, 10},
  };
  for (const auto& b : boxes) {
    QueueHost host;
    host.run_at_once = true;
    EXPECT_EQ(dovrin_test::error_text([&] { show_embedded_terminal(&host, "main", 1, "/a", b[0], b[1], b[2], b[3]); }),
              kBoxOutOfRange)
        << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    EXPECT_EQ(host.posts, 0);
  }
  // The largest boxes still allowed, and a box half above the page's top.
  for (const std::array<double, 4> b : {std::array<double, 4>{-100000, -100000, 100000, 100000},
                                        std::array<double, 4>{10, -200, 640, 400}}) {
    QueueHost host;
    host.run_at_once = true;
    // The limit itself is allowed on either side of zero, and x and y may be negative, so exactly
    // one task is posted for each box.
    show_embedded_terminal(&host, "main", 1, "/a", b[0], b[1], b[2], b[3]);
    EXPECT_EQ(host.posts, 1);
  }

  QueueHost host;
  // Hide and reset do not wait for their task, but a failure to queue it still reaches the caller.
  host.post_failure = "the main loop is gone";
  EXPECT_EQ(dovrin_test::error_text([&] { hide_embedded_terminal(&host, 1); }), "the main loop is gone");
  EXPECT_EQ(dovrin_test::error_text([&] { reset_embedded_terminal(&host, 1); }), "the main loop is gone");
}

// The last frame and the screen text come from the main loop; a request
// dropped unrun says so; headless, there is neither.
TEST(TerminalCommands, TheFrameAndTheTextWaitForTheMainLoop) {
  struct Case {
    std::string (*read)(TerminalHost*, int64_t);
    const char* call;
    const char* answer;
  };
  const Case cases[] = {
      {&embedded_terminal_frame, "frame 7", "data:image/png;base64,AA=="},
      {&embedded_terminal_text, "text 7", "$ ls\nREADME.md"},
  };
  for (const Case& c : cases) {
    for (bool drop : {false, true}) {
      QueueHost host;
      std::string outcome;
      // The read blocks until its task has run or been dropped, so it needs a thread other than
      // the one that serves the queue.
      std::thread caller([&] {
        try {
          outcome = c.read(&host, 7);
        } catch (const AppError& e) {
          outcome = e.text();
        }
      });
      host.run_queued(1, drop);
      caller.join();
      EXPECT_EQ(outcome, drop ? std::string(kRequestDropped) : c.answer) << c.call;
      // These reads never ask for a parent view, so a dropped request leaves no call at all.
      EXPECT_EQ(host.calls, drop ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
    // Without a host the answer comes back before a channel is made, so this can be called on the
    // test thread.
    EXPECT_EQ(c.read(nullptr, 7), "") << c.call;
  }
}

TEST(TerminalCommands, HeadlessShowFailsAndHideOrResetDoNothing) {
  EXPECT_EQ(dovrin_test::error_text([&] { show_embedded_terminal(nullptr, "main", 1, "/", 0, 0, 1, 1); }),
            "dovrin is running headless: there is no native window");
  // Unlike show, these three return quietly without a host; an exception from one of them would
  // fail the test.
  hide_embedded_terminal(nullptr, 1);
  reset_embedded_terminal(nullptr, 1);
  page_frame_drawn(nullptr, "main", 1);
}

// The answer goes to the main loop with the answering window's view; a
// window without one answers nothing.
TEST(TerminalCommands, APageFrameAnswerReachesTheHostWithItsWindowsView) {
  QueueHost host;
  page_frame_drawn(&host, "main", 12);
  host.run_queued(1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"parent main", "drawn 12"}));

  host.parent_failure = "window not found: gone";
  page_frame_drawn(&host, "gone", 13);
  // Still the one post from the first answer: the window without a view neither posts nor throws.
  EXPECT_EQ(host.posts, 1);
}

TEST(ReplyChannel, OneValueOrClosed) {
  {
    auto [send, receive] = one_slot_channel<bool>();
    send.send(false);
    send.send(true);  // ignored: one slot
    EXPECT_EQ(receive.wait(), std::optional<bool>(false));
  }
  {
    auto [send, receive] = one_slot_channel<bool>();
    // Moving a sender leaves its slot pointer null, so only the last holder closes the channel.
    // Here that is the thread's own copy, destroyed without sending.
    std::thread([s = std::move(send)]() mutable { (void)s; }).join();
    EXPECT_EQ(receive.wait(), std::nullopt);
  }
  {
    // The receiver gone first: the send still returns.
    auto channel = one_slot_channel<bool>();
    // The sender shares ownership of the slot, so the slot outlives the receiver and the send
    // below still locks a live mutex.
    ReplySender<bool> send = std::move(channel.first);
    { auto dropped = std::move(channel.second); }
    send.send(true);
  }
}

}  // namespace
}  // namespace kavel::terminal
