// The mailbox of one engine thread: a 64-slot queue and the wake-up that
// makes that thread drain it. Any thread may send; only the owner pops.
// A sender may hold the terminal mutex, which the owner also takes: while it
// waits for room it lets go of the mutex, and it stops waiting once the owner
// no longer drains, so a full mailbox never deadlocks a teardown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/datastruct/blocking_queue.h"
#include "platform/log.h"
#include "platform/watcher/async.h"

namespace halvane::datastruct {

// How long one wait for room lasts before the sender looks again whether the
// owner still drains.
inline constexpr uint64_t kMailboxWaitSliceNs = 20'000'000;

template <typename T>
class ThreadMailbox {
 public:
  using Queue = BlockingQueue<T, 64>;

  // What a mailbox logs and how it frees a message it drops.
  struct Traits {
    const char* scope;
    const char* wake_failed;    // "failed to wake up writer, data will be dropped"
    const char* notify_failed;  // "failed to notify writer, data will be dropped"
    const char* dropped;        // "io message dropped"
    void (*release)(T&);
    unsigned (*tag)(const T&);
  };

  explicit ThreadMailbox(const Traits& traits) : traits_(traits) {}
  ThreadMailbox(const ThreadMailbox&) = delete;
  ThreadMailbox& operator=(const ThreadMailbox&) = delete;
  ~ThreadMailbox() {
    while (auto message = queue_.pop()) traits_.release(*message);
    wakeup_.deinit();
  }

  // A mailbox of the subclass M, with its wake-up made.
  template <typename M>
  static Result<std::unique_ptr<M>> make() {
    std::unique_ptr<M> mailbox(new (std::nothrow) M());
    if (!mailbox) return Error::OutOfMemory;
    auto wakeup = watcher::Async::init();
    if (!wakeup) return wakeup.error();
    mailbox->wakeup_ = *wakeup;
    return mailbox;
  }

  // Queues the message without waking the owner; when the queue is full and
  // `wait` is set, wakes it and waits for room, with `held` (the caller's
  // terminal mutex) released meanwhile and held again on return. False when
  // the message was dropped (and released): full without waiting, the owner
  // stopped taking messages, cannot be woken, or is the sender itself.
  bool send(T message, std::mutex* held = nullptr, bool wait = true) {
    if (closed_.load()) return drop(message, "stopped");
    if (queue_.push(message, PushTimeout::instant()) != 0) return true;
    if (!wait) return drop(message, "full");
    if (Status woken = wakeup_.notify(); !woken) {
      log::warn(traits_.scope, "%s err=error.%s", traits_.wake_failed, error_name(woken.error()));
      return drop(message, "wakeup");
    }
    // The owner waiting on itself would never wake.
    if (std::this_thread::get_id() == consumer_.load()) return drop(message, "sender is the consumer");

    if (held) held->unlock();
    const char* failure = nullptr;
    while (queue_.push(message, PushTimeout::ns(kMailboxWaitSliceNs)) == 0) {
      if (closed_.load()) {
        failure = "stopped";
        break;
      }
      if (Status woken = wakeup_.notify(); !woken) {
        log::warn(traits_.scope, "%s err=error.%s", traits_.wake_failed, error_name(woken.error()));
        failure = "wakeup";
        break;
      }
    }
    if (held) held->lock();
    return failure ? drop(message, failure) : true;
  }

  // Wakes the owner.
  void notify() {
    if (Status woken = wakeup_.notify(); !woken) {
      log::warn(traits_.scope, "%s err=error.%s", traits_.notify_failed, error_name(woken.error()));
    }
  }

  std::optional<T> pop() { return queue_.pop(); }
  uint32_t size() { return queue_.size(); }

  const watcher::Async& wakeup() const { return wakeup_; }
  // The owner names itself as the consumer while it runs, and closes the
  // mailbox when it no longer drains it.
  void set_consumer(std::thread::id id) { consumer_.store(id); }
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  bool drop(T& message, const char* why) {
    const uint64_t total = dropped_.fetch_add(1) + 1;
    log::warn(traits_.scope, "%s tag=%u reason=%s dropped=%llu", traits_.dropped, traits_.tag(message), why,
              static_cast<unsigned long long>(total));
    traits_.release(message);
    return false;
  }

  Traits traits_;
  Queue queue_;
  watcher::Async wakeup_;
  std::atomic<std::thread::id> consumer_{};
  std::atomic<bool> closed_{false};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace halvane::datastruct
