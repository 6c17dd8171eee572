// The event loop of one engine thread: epoll, one timerfd armed to the
// earliest timer, pidfds for process exit. Every operation is started,
// performed and completed on the loop's own thread; nothing allocates.
#pragma once

#include <cstdint>

#include "platform/backend/completion.h"
#include "platform/backend/timer_heap.h"
#include "platform/error.h"

namespace halvane::backend {

class Loop {
 public:
  Loop() = default;
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() { deinit(); }

  Status init();
  void deinit();

  // Queues a completion for the next tick (a cancel takes effect at once).
  // The caller has filled op, userdata and callback.
  void add(Completion& completion);

  // One pass (wait = false) or until at least one completion or timer was
  // processed (wait = true).
  Status tick(bool wait);
  // Ticks until stopped or nothing is left to do.
  Status run();
  // Ends the running tick at its next check; later ticks do nothing.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  uint64_t active_count() const { return active_count_; }
  Deadline now() const { return now_; }

  // Arms `completion` as a timer of `ms` milliseconds from the cached time.
  void timer_run(Completion& completion, uint64_t ms, void* userdata, Callback callback);
  // Moves an armed timer to `ms` from now with `cancel` (dead) aimed at it; a
  // timer that is not armed is simply armed.
  void timer_reset(Completion& completion, Completion& cancel, uint64_t ms, void* userdata, Callback callback);
  // Stops an armed timer with `cancel`; harmless when it already fired or a
  // cancel is already under way.
  void timer_cancel(Completion& completion, Completion& cancel);

 private:
  struct Queue {
    Completion* head = nullptr;
    Completion* tail = nullptr;
    bool empty() const { return head == nullptr; }
    void push(Completion* c);
    Completion* pop();
  };

  // Registers, queues or performs a completion taken from the submissions.
  void start(Completion& c);
  void stop_completion(Completion& c);
  void store_result(Completion& c, const CompletionResult& result);
  void make_active(Completion& c);
  void register_fd(Completion& c);
  void unregister_fd(Completion& c);
  void refresh_now();
  void arm_timerfd();
  Deadline deadline_after(uint64_t ms) const;

  int epoll_fd_ = -1;
  int wake_fd_ = -1;   // the loop's own eventfd: a write ends a wait
  int timer_fd_ = -1;  // armed to the earliest timer
  uint64_t armed_ns_ = 0;  // what timer_fd_ is armed to; 0: disarmed
  uint64_t active_count_ = 0;
  Queue submit_queue_;
  Queue cancel_queue_;
  Queue done_queue_;
  TimerHeap timers_;
  Deadline now_;
  bool initialised_ = false;
  bool running_ = false;
  bool stopped_ = false;
};

// What a ready completion's operation does now that epoll reported it.
CompletionResult perform(Completion& completion);

}  // namespace halvane::backend
