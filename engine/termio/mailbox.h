// The I/O thread's mailbox: a 64-slot queue and the wake-up that makes the
// I/O thread drain it. Any thread may send; only the I/O thread pops.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/datastruct/blocking_queue.h"
#include "platform/watcher/async.h"
#include "termio/message.h"

namespace halvane::termio {

class Mailbox {
 public:
  using Queue = datastruct::BlockingQueue<Message, 64>;

  static Result<std::unique_ptr<Mailbox>> create();
  ~Mailbox();

  // Queues the message, waiting while the queue is full. `mutex` is the
  // terminal mutex when the caller holds it: it is released while waiting,
  // so the I/O thread can drain, and held again on return. A message is
  // dropped (counted and logged) only when the I/O thread cannot be woken,
  // has stopped taking messages, or is the sender itself.
  void send(Message message, std::mutex* mutex = nullptr);
  // Wakes the I/O thread.
  void notify();

  std::optional<Message> pop() { return queue_.pop(); }
  uint32_t size() { return queue_.size(); }

  const watcher::Async& wakeup() const { return wakeup_; }
  // The I/O thread names itself as the consumer while it runs, and closes the
  // mailbox when it no longer drains it.
  void set_consumer(std::thread::id id) { consumer_.store(id); }
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  Mailbox() = default;
  void drop(Message& message, const char* why);

  Queue queue_;
  watcher::Async wakeup_;
  std::atomic<std::thread::id> consumer_{};
  std::atomic<bool> closed_{false};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace halvane::termio
