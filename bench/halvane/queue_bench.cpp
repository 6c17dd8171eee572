// Push/pop of 64-byte mailbox messages between two threads through the
// engine's 64-slot blocking queue, beside a textbook bounded queue (std::deque
// with a mutex and two condition variables) as the peer.
//   make bench-queue
// "Mailbox" is the engine's real hand-over: forever pushes, each followed by
// an eventfd wake-up of a consumer event loop that drains the queue.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/backend/epoll_loop.h"
#include "platform/datastruct/blocking_queue.h"
#include "platform/watcher/async.h"

namespace {

using halvane::datastruct::BlockingQueue;
using halvane::datastruct::PushTimeout;

// Messages per benchmark iteration. Each iteration also starts and joins a consumer thread, and a
// large batch spreads that cost thinly.
constexpr int kBatch = 20'000;

// 8 bytes of sequence and 56 of payload make the 64-byte message.
struct Message {
  uint64_t sequence = 0;
  uint8_t payload[56] = {};
};

// The peer: a bounded queue as the standard library would build it.
class DequeQueue {
 public:
  void push(const Message& message) {
    std::unique_lock lock(mutex_);
    // The same 64-message bound as the engine's queue, so both make the producer wait at the same
    // depth. The predicate is checked again after each wake-up, which covers spurious ones.
    not_full_.wait(lock, [this] { return items_.size() < 64; });
    items_.push_back(message);
    not_empty_.notify_one();
  }
  Message pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [this] { return !items_.empty(); });
    Message message = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Message> items_;
};

void BM_Peer_DequeCondvar(benchmark::State& state) {
  DequeQueue queue;
  for (auto _ : state) {
    std::thread consumer([&] {
      uint64_t sum = 0;
      for (int i = 0; i < kBatch; ++i) sum += queue.pop().sequence;
      // Keeps the compiler from dropping the sum and with it the reads of the messages.
      benchmark::DoNotOptimize(sum);
    });
    Message message;
    for (int i = 0; i < kBatch; ++i) {
      message.sequence = static_cast<uint64_t>(i);
      queue.push(message);
    }
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// Wall time is the measure because the work is shared with a consumer thread, whose CPU time the
// benchmark thread's own clock would miss.
BENCHMARK(BM_Peer_DequeCondvar)->UseRealTime();

void BM_BlockingQueue_Polling(benchmark::State& state) {
  BlockingQueue<Message> queue;
  for (auto _ : state) {
    std::thread consumer([&] {
      uint64_t sum = 0;
      for (int received = 0; received < kBatch;) {
        // This pop returns empty instead of waiting, so only real messages are counted and the
        // consumer yields between tries.
        if (auto message = queue.pop()) {
          sum += message->sequence;
          ++received;
        } else {
          std::this_thread::yield();
        }
      }
      benchmark::DoNotOptimize(sum);
    });
    Message message;
    for (int i = 0; i < kBatch; ++i) {
      message.sequence = static_cast<uint64_t>(i);
      queue.push(message, PushTimeout::forever());
    }
    consumer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BlockingQueue_Polling)->UseRealTime();

// Lives on the consumer's stack and reaches the callback as userdata; loop.run() is called in the
// same scope, so it stays valid while callbacks run.
struct Drain {
  BlockingQueue<Message>* queue;
  int received = 0;
};

void BM_BlockingQueue_Mailbox(benchmark::State& state) {
  using namespace halvane;
  // Shared by all iterations. Each consumer takes exactly kBatch messages before it ends, so the
  // next batch starts with an empty queue.
  BlockingQueue<Message> queue;
  auto wake = watcher::Async::init();
  if (!wake.ok()) {
    state.SkipWithError("eventfd");
    return;
  }
  for (auto _ : state) {
    std::thread consumer([&] {
      backend::Loop loop;
      if (!loop.init().ok()) return;
      Drain drain{&queue};
      backend::Completion completion;
      // Pushes may begin before this wait is registered. An eventfd keeps its count until it is
      // read, so an early notification still wakes the loop.
      wake->wait(loop, completion, &drain,
                 [](void* userdata, backend::Loop& loop, backend::Completion&, const backend::CompletionResult&) {
                   auto* d = static_cast<Drain*>(userdata);
                   while (d->queue->pop()) ++d->received;
                   // Rearm until the whole batch has arrived. A wake-up that finds the queue
                   // empty, such as one left over from the previous batch, adds nothing and just
                   // waits again.
                   if (d->received < kBatch) return backend::CallbackAction::rearm;
                   loop.stop();
                   return backend::CallbackAction::disarm;
                 });
      (void)loop.run();
    });
    Message message;
    for (int i = 0; i < kBatch; ++i) {
      message.sequence = static_cast<uint64_t>(i);
      queue.push(message, PushTimeout::forever());
      (void)wake->notify();
    }
    consumer.join();
  }
  // Only after the last join, when no consumer loop is waiting on it any more.
  wake->deinit();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BlockingQueue_Mailbox)->UseRealTime();

}  // namespace
