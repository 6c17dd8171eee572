/*
 * Runs the loop against real pipes, sockets, child processes and files, and checks what the
 * callbacks saw. Most tests fill completions on the stack, add them, run the loop until nothing is
 * left and compare the Recorder's events. Where the difference between a queued and a started
 * completion matters, a tick(false) in between does the starting. A final active_count() of zero
 * shows that each path took off the count what it had added.
 */
#include "platform/backend/epoll_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/process_state.h"

namespace halvane::backend {
namespace {

struct Recorder {
  std::vector<std::string> events;
  std::vector<CompletionResult> results;
};

// Records "<name>:<trigger or error>" for each callback; disarms.
CallbackAction record(void* userdata, Loop&, Completion& c, const CompletionResult& result) {
  auto* recorder = static_cast<Recorder*>(userdata);
  std::string what = c.op.type == OperationType::timer
                         ? (result.trigger == TimerTrigger::expired ? "expired" : "cancelled")
                         : error_name(result.error);
  recorder->events.push_back(what);
  recorder->results.push_back(result);
  return CallbackAction::disarm;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop.init().ok()); }
  Loop loop;
  Recorder recorder;
};

// Even a waiting tick must not block here: nothing is active and no result is queued, so no event
// could ever end the wait.
TEST_F(LoopTest, TickWithNothingToDoReturnsAtOnce) {
  EXPECT_TRUE(loop.tick(true).ok());
  EXPECT_TRUE(loop.run().ok());
}

CallbackAction nested_tick(void* userdata, Loop& loop, Completion&, const CompletionResult&) {
  *static_cast<Error*>(userdata) = loop.tick(false).error();
  return CallbackAction::disarm;
}

// The refusal comes before the inner tick sets up its guard, so the outer tick stays marked as
// running and finishes normally.
TEST_F(LoopTest, TickInsideACallbackIsRefused) {
  Completion timer;
  Error nested = Error::None;
  loop.timer_run(timer, 0, &nested, nested_tick);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(nested, Error::NestedRunsNotAllowed);
  EXPECT_EQ(loop.active_count(), 0u);
}

// The timer is queued but never started, because a stopped loop returns from tick() before it
// looks at any queue.
TEST_F(LoopTest, StoppedLoopRunsNothingMore) {
  Completion timer;
  loop.stop();
  loop.timer_run(timer, 0, &recorder, record);
  EXPECT_TRUE(loop.tick(true).ok());
  EXPECT_TRUE(loop.run().ok());
  EXPECT_TRUE(recorder.events.empty());
}

struct Order {
  std::vector<int>* fired;
  int id;
};

CallbackAction note_order(void* userdata, Loop&, Completion&, const CompletionResult& result) {
  auto* order = static_cast<Order*>(userdata);
  if (result.trigger == TimerTrigger::expired) order->fired->push_back(order->id);
  return CallbackAction::disarm;
}

// Two timers share a 10 ms delay, so the check asks only for delays that never decrease, not for
// one exact order of ids.
TEST_F(LoopTest, TimersFireInDeadlineOrder) {
  std::vector<int> fired;
  const uint64_t delays[] = {30, 10, 20, 0, 10, 5};
  Completion timers[6];
  Order orders[6];
  for (int i = 0; i < 6; ++i) {
    orders[i] = {&fired, i};
    loop.timer_run(timers[i], delays[i], &orders[i], note_order);
  }
  ASSERT_TRUE(loop.run().ok());
  ASSERT_EQ(fired.size(), 6u);
  for (size_t i = 1; i < fired.size(); ++i) EXPECT_LE(delays[fired[i - 1]], delays[fired[i]]);
  EXPECT_EQ(loop.active_count(), 0u);
}

// Covers the three moments a cancel can come too late: through timer_cancel() on a dead timer, as
// a raw cancel of a dead target, and behind another cancel of the same timer.
TEST_F(LoopTest, CancellingAFiredTimerOrTwiceIsHarmless) {
  Completion timer, cancel, cancel_again;
  loop.timer_run(timer, 0, &recorder, record);
  ASSERT_TRUE(loop.run().ok());
  ASSERT_EQ(recorder.events, std::vector<std::string>{"expired"});

  // Fired already: the watcher does nothing; a raw cancel completes alone.
  loop.timer_cancel(timer, cancel);
  EXPECT_EQ(cancel.state, CompletionState::dead);
  cancel.op = Operation{};
  cancel.op.type = OperationType::cancel;
  cancel.op.cancel_target = &timer;
  // The target is dead, so the cancel pass leaves it alone and only the cancel's own no-op
  // callback runs.
  loop.add(cancel);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(recorder.events.size(), 1u);

  // Twice on a timer that runs: one cancelled callback.
  loop.timer_run(timer, 60'000, &recorder, record);
  // Moves the timer from queued to running, so that the cancels below meet one that is in the
  // heap.
  ASSERT_TRUE(loop.tick(false).ok());
  loop.timer_cancel(timer, cancel);
  // Both cancels are applied in one pass; the second finds the result stored by the first and
  // leaves the timer alone.
  loop.timer_cancel(timer, cancel_again);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"expired", "cancelled"}));
  EXPECT_EQ(loop.active_count(), 0u);
}

TEST_F(LoopTest, ResetTimerFiresOnceAtTheNewDeadline) {
  Completion timer, cancel;
  loop.timer_run(timer, 60'000, &recorder, record);
  ASSERT_TRUE(loop.tick(false).ok());
  // Brings the deadline forward from a minute to 1 ms. The single \"expired\" shows that the
  // internal cancel was not reported to the timer's callback.
  loop.timer_reset(timer, cancel, 1, &recorder, record);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"expired"});
  EXPECT_EQ(loop.active_count(), 0u);
}

// No tick runs before the cancels are added, so both targets are still waiting in the submission
// queue when they are hit.
TEST_F(LoopTest, CancelWhileAddingDropsOrCancels) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Completion read, timer, cancel_read, cancel_timer;
  read.op.type = OperationType::read;
  read.op.fd = fds[0];
  read.userdata = &recorder;
  read.callback = record;
  loop.add(read);
  loop.timer_run(timer, 60'000, &recorder, record);
  Recorder cancels;
  for (auto [cancel, target] : {std::pair{&cancel_read, &read}, std::pair{&cancel_timer, &timer}}) {
    cancel->op.type = OperationType::cancel;
    cancel->op.cancel_target = target;
    cancel->userdata = &cancels;
    cancel->callback = record;
    loop.add(*cancel);
  }
  ASSERT_TRUE(loop.run().ok());
  // The read is dropped without a callback; the timer completes cancelled.
  EXPECT_EQ(recorder.events, std::vector<std::string>{"cancelled"});
  // A cancel reports success whether its target was dropped or completed.
  EXPECT_EQ(cancels.events, (std::vector<std::string>{"None", "None"}));
  EXPECT_EQ(loop.active_count(), 0u);
  close(fds[0]);
  close(fds[1]);
}

// Unlike a read that is still queued, one already registered with epoll owes its caller a
// callback, which arrives with Canceled.
TEST_F(LoopTest, CancelledRegistrationReportsCanceled) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Completion read, cancel;
  read.op.type = OperationType::read;
  read.op.fd = fds[0];
  read.userdata = &recorder;
  read.callback = record;
  loop.add(read);
  // Registers the read; the pipe is empty, so nothing completes yet.
  ASSERT_TRUE(loop.tick(false).ok());
  cancel.op.type = OperationType::cancel;
  cancel.op.cancel_target = &read;
  loop.add(cancel);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"Canceled"});
  EXPECT_EQ(loop.active_count(), 0u);
  close(fds[0]);
  close(fds[1]);
}

// The child must never return into the test body. _exit ends it without running exit handlers or
// flushing stdio buffers copied from the parent.
pid_t child_that(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid;
}

// One child exits with 3; the other sleeps until it is killed and must report 128 + 9 = 137.
TEST_F(LoopTest, ProcessExitReportsStatusOrSignal) {
  pid_t exits = child_that([] { _exit(3); });
  pid_t killed = child_that([] { pause(); });
  Completion watch_exit, watch_kill;
  for (auto [c, pid] : {std::pair{&watch_exit, exits}, std::pair{&watch_kill, killed}}) {
    c->op.type = OperationType::proc;
    c->op.pid = pid;
    c->userdata = &recorder;
    c->callback = record;
    loop.add(*c);
  }
  // Opens and registers both pidfds before the signal is sent.
  ASSERT_TRUE(loop.tick(false).ok());
  kill(killed, SIGKILL);
  ASSERT_TRUE(loop.run().ok());
  ASSERT_EQ(recorder.results.size(), 2u);
  std::vector<int64_t> codes = {recorder.results[0].value, recorder.results[1].value};
  // The two exits may be reported in either order.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int64_t>{3, 128 + SIGKILL}));
  // The loop leaves reaping to the child's owner.
  int status;
  // waitpid still finds the child, because the loop looked at the exit status without consuming
  // it.
  EXPECT_EQ(waitpid(exits, &status, 0), exits);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(waitpid(killed, &status, 0), killed);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// Opening a pidfd for a pid that is already reaped fails with ESRCH; the failure reaches the
// callback as a result instead of ending the run.
TEST_F(LoopTest, ReapedProcessIsNoSuchProcess) {
  pid_t pid = child_that([] { _exit(0); });
  int status;
  waitpid(pid, &status, 0);
  Completion watch;
  watch.op.type = OperationType::proc;
  watch.op.pid = pid;
  watch.userdata = &recorder;
  watch.callback = record;
  loop.add(watch);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"NoSuchProcess"});
  EXPECT_EQ(loop.active_count(), 0u);
}

// The 40 bytes arrive as 32 and then 8; with the write end closed, the third read returns 0 and is
// reported as the end of the file.
TEST_F(LoopTest, InlineReadTakesAtMost32BytesThenEof) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string data(40, 'x');
  ASSERT_EQ(write(fds[1], data.data(), data.size()), 40);
  close(fds[1]);
  Completion read;
  read.op.type = OperationType::read;
  read.op.fd = fds[0];
  read.userdata = &recorder;
  read.callback = [](void* userdata, Loop& loop, Completion& c, const CompletionResult& result) {
    record(userdata, loop, c, result);
    // Rearming keeps the registration, so the bytes left in the pipe make the descriptor ready
    // again.
    return result.error == Error::None ? CallbackAction::rearm : CallbackAction::disarm;
  };
  loop.add(read);
  ASSERT_TRUE(loop.run().ok());
  ASSERT_EQ(recorder.results.size(), 3u);
  EXPECT_EQ(recorder.results[0].value, 32);
  EXPECT_EQ(recorder.results[1].value, 8);
  EXPECT_EQ(recorder.results[2].error, Error::EndOfFile);
  close(fds[0]);
}

// The second registration of fds[0] meets EEXIST in epoll, so the read waits on a duplicate of the
// descriptor while the write keeps the original.
TEST_F(LoopTest, RearmedWriteIsPerformedAgainAndReadsShareTheDescriptor) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  struct State {
    int writes = 0;
    int reads = 0;
  } state;
  Completion write, read;
  write.op.type = OperationType::write;
  write.op.fd = fds[0];
  memcpy(write.op.inline_buffer, "ping", 4);
  write.op.inline_length = 4;
  write.userdata = &state;
  write.callback = [](void* userdata, Loop&, Completion&, const CompletionResult& result) {
    auto* s = static_cast<State*>(userdata);
    EXPECT_EQ(result.value, 4);
    // Rearms after the first and second write and disarms after the third.
    return ++s->writes < 3 ? CallbackAction::rearm : CallbackAction::disarm;
  };
  // A read on the same descriptor as the write.
  read.op.type = OperationType::read;
  read.op.fd = fds[0];
  read.userdata = &state;
  read.callback = [](void* userdata, Loop&, Completion&, const CompletionResult& result) {
    EXPECT_EQ(result.value, 4);
    static_cast<State*>(userdata)->reads += 1;
    return CallbackAction::disarm;
  };
  loop.add(write);
  loop.add(read);
  // Starts both and performs the first write; the read has nothing to take until \"pong\" is sent
  // below.
  ASSERT_TRUE(loop.tick(false).ok());
  ASSERT_EQ(::write(fds[1], "pong", 4), 4);
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(state.writes, 3);
  EXPECT_EQ(state.reads, 1);
  char buffer[32];
  // Three writes of 4 bytes make 12, so no rearmed write was lost or repeated.
  EXPECT_EQ(::read(fds[1], buffer, sizeof(buffer)), 12);
  close(fds[0]);
  close(fds[1]);
}

// epoll refuses regular files with EPERM, so the read is performed while it is being started. From
// offset 1, \"hello\" yields the 4 bytes \"ello\", placed in the inline buffer since no slice was
// given.
TEST_F(LoopTest, RegularFilesAreAlwaysReady) {
  halvane::testing::ScratchDir dir;
  dir.write("file", "hello");
  int fd = open((dir.path().string() + "/file").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Completion read;
  read.op.type = OperationType::pread;
  read.op.fd = fd;
  read.op.offset = 1;
  read.userdata = &recorder;
  read.callback = record;
  loop.add(read);
  ASSERT_TRUE(loop.run().ok());
  ASSERT_EQ(recorder.results.size(), 1u);
  EXPECT_EQ(recorder.results[0].value, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.op.inline_buffer), 4), "ello");
  close(fd);
}

TEST(Deadlines, CompareAsSaturatedNanoseconds) {
  EXPECT_EQ(deadline_ns({1, 500}), 1'000'000'500u);
  // Nanoseconds beyond one second are added as they are, which is the form deadline_after()
  // produces.
  EXPECT_EQ(deadline_ns({0, 2'500'000'000}), 2'500'000'000u);
  EXPECT_EQ(deadline_ns({INT64_MAX, INT64_MAX}), UINT64_MAX);
  // 19000000000 s would be 1.9e19 ns, just above the 64-bit limit of about 1.84e19.
  EXPECT_EQ(deadline_ns({19'000'000'000, 0}), UINT64_MAX);
}

}  // namespace
}  // namespace halvane::backend
