/*
 * Exercises the queue alone, with one blocked producer, and with eight producers feeding an event
 * loop. The single-threaded cases pin down the return value of push, which is the new count or 0
 * when nothing was stored. The threaded cases check that a forever push sleeps until a pop makes
 * room, and that each producer's messages arrive once and in order.
 */
#include "platform/datastruct/blocking_queue.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/epoll_loop.h"
#include "platform/watcher/async.h"
#include "test_wait.h"

namespace halvane::datastruct {
namespace {

template <typename Predicate>
bool eventually(Predicate predicate) {
  return test_wait::until(predicate, std::chrono::milliseconds(1));
}

TEST(BlockingQueue, InstantPushesFillSixtyFourSlots) {
  BlockingQueue<int> queue;
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(queue.push(i, PushTimeout::instant()), static_cast<uint32_t>(i));
  EXPECT_EQ(queue.push(65, PushTimeout::instant()), 0u);
  // A zero timeout takes the timed path, but its deadline has already passed, so it gives up like
  // an instant push.
  EXPECT_EQ(queue.push(65, PushTimeout::ns(0)), 0u);
  EXPECT_EQ(queue.size(), 64u);
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(queue.pop(), i);
  EXPECT_EQ(queue.pop(), std::nullopt);
  // Indices wrap: the 65th push after 64 pops goes to slot 0 again.
  EXPECT_EQ(queue.push(65, PushTimeout::instant()), 1u);
  EXPECT_EQ(queue.pop(), 65);
}

TEST(BlockingQueue, BlockedForeverPushSucceedsAfterAPop) {
  BlockingQueue<int> queue;
  for (int i = 0; i < 64; ++i) ASSERT_GT(queue.push(i, PushTimeout::instant()), 0u);
  // 99 marks a push that has not returned, as a real result lies between 0 and 64.
  std::atomic<uint32_t> result{99};
  std::atomic<pid_t> producer_tid{0};
  std::thread producer([&] {
    producer_tid = gettid();
    result = queue.push(64, PushTimeout::forever());
  });
  // It stays blocked while the queue is full: seen waiting in the kernel
  // (the lock is free, so the wait is for room), it has not come back.
  const auto waits_for_room = [&] {
    // The first field of this file is the number of the system call the thread is blocked in. A
    // thread that is running shows a word instead, which fails the comparison.
    std::ifstream call("/proc/self/task/" + std::to_string(producer_tid.load()) + "/syscall");
    std::string number;
    // A tid of 0 means the producer has not published its own yet.
    return producer_tid.load() != 0 && call >> number && number == std::to_string(SYS_futex);
  };
  // An early return of the push also ends the wait, so the next check reports it at once.
  ASSERT_TRUE(eventually([&] { return waits_for_room() || result.load() != 99u; }));
  EXPECT_EQ(result.load(), 99u);
  EXPECT_EQ(queue.pop(), 0);
  producer.join();
  // The pop left 63 messages, so the released push brings the count back to 64.
  EXPECT_EQ(result.load(), 64u);
}

TEST(BlockingQueue, TimedPushGivesUpOnAFullQueue) {
  BlockingQueue<int> queue;
  for (int i = 0; i < 64; ++i) ASSERT_GT(queue.push(i, PushTimeout::instant()), 0u);
  // Five milliseconds with nobody popping.
  EXPECT_EQ(queue.push(1, PushTimeout::ns(5'000'000)), 0u);
  EXPECT_EQ(queue.size(), 64u);
}

TEST(BlockingQueue, EightProducersForeverPushesArriveExactlyOnce) {
  constexpr int kProducers = 8;
  constexpr uint32_t kEach = 100'000;
  struct Message {
    uint32_t producer = 0;
    uint32_t sequence = 0;
  };
  BlockingQueue<Message> queue;
  // The queue does not wake its reader, so each push below is followed by a notify on this handle.
  auto wake = watcher::Async::init();
  ASSERT_TRUE(wake.ok());

  struct Consumer {
    BlockingQueue<Message>* queue;
    // The sequence number expected next from each producer. Only the loop thread touches it until
    // that thread is joined.
    std::vector<uint32_t> next = std::vector<uint32_t>(kProducers, 0);
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> out_of_order{0};
    std::atomic<bool> abandon{false};  // set when the test has given up waiting
  } consumer{&queue};

  std::atomic<bool> ready{false};
  std::thread loop_thread([&] {
    backend::Loop loop;
    ASSERT_TRUE(loop.init().ok());
    backend::Completion completion;
    wake->wait(loop, completion, &consumer,
               [](void* userdata, backend::Loop& loop, backend::Completion&, const backend::CompletionResult&) {
                 auto* c = static_cast<Consumer*>(userdata);
                 // Draining until empty means the consumer does not depend on getting one callback
                 // per push.
                 while (auto message = c->queue->pop()) {
                   if (message->sequence != c->next[message->producer]) c->out_of_order += 1;
                   // Resuming from the number just seen counts a gap once instead of for every
                   // later message.
                   c->next[message->producer] = message->sequence + 1;
                   c->received += 1;
                 }
                 // All 800,000 messages are in, or the test has stopped waiting for them.
                 if (c->received.load() == uint64_t{kProducers} * kEach || c->abandon) {
                   loop.stop();
                   return backend::CallbackAction::disarm;
                 }
                 return backend::CallbackAction::rearm;
               });
    ASSERT_TRUE(loop.tick(false).ok());
    // Producers start only after the wait has been handed to the loop and a first tick has
    // succeeded.
    ready = true;
    ASSERT_TRUE(loop.run().ok());
  });
  while (!ready) std::this_thread::yield();

  std::vector<std::thread> producers;
  std::atomic<uint64_t> refused{0};
  for (uint32_t p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop variable changes while the thread runs.
    producers.emplace_back([&, p] {
      for (uint32_t i = 0; i < kEach; ++i) {
        if (queue.push(Message{p, i}, PushTimeout::forever()) == 0) refused += 1;
        (void)wake->notify();
      }
    });
  }
  for (auto& producer : producers) producer.join();
  EXPECT_TRUE(eventually([&] { return consumer.received.load() == uint64_t{kProducers} * kEach; }))
      << consumer.received.load();
  // If messages went missing, the flag and one more notify let the callback stop the loop, so the
  // join below can return.
  consumer.abandon = true;
  (void)wake->notify();
  loop_thread.join();
  EXPECT_EQ(refused.load(), 0u);
  EXPECT_EQ(consumer.out_of_order.load(), 0u);
  // With nothing out of order, ending at 100,000 means each number from 0 to 99,999 arrived
  // exactly once.
  for (uint32_t next : consumer.next) EXPECT_EQ(next, kEach);
  wake->deinit();
}

}  // namespace
}  // namespace halvane::datastruct
