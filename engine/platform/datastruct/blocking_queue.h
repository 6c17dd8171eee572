// The bounded first-in first-out queue under every engine mailbox. It only
// stores messages: the producer wakes the consumer itself after a push.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace halvane::datastruct {

// How long a push may wait for room.
struct PushTimeout {
  enum class Kind { instant, forever, ns } kind = Kind::instant;
  uint64_t nanoseconds = 0;

  static constexpr PushTimeout instant() { return {Kind::instant, 0}; }
  static constexpr PushTimeout forever() { return {Kind::forever, 0}; }
  static constexpr PushTimeout ns(uint64_t n) { return {Kind::ns, n}; }
};

template <typename T, uint32_t Capacity = 64>
class BlockingQueue {
 public:
  static constexpr uint32_t kCapacity = Capacity;

  // Copies `value` in; the new count, or 0 when it was not stored (full, and
  // the timeout ran out or was instant). A forever push waits until there is
  // room, however many producers compete for it.
  uint32_t push(const T& value, PushTimeout timeout) {
    std::unique_lock lock(mutex_);
    if (count_ == Capacity) {
      if (timeout.kind == PushTimeout::Kind::instant) return 0;
      not_full_waiters_ += 1;
      if (timeout.kind == PushTimeout::Kind::forever) {
        not_full_.wait(lock, [this] { return count_ < Capacity; });
      } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout.nanoseconds);
        not_full_.wait_until(lock, deadline, [this] { return count_ < Capacity; });
      }
      not_full_waiters_ -= 1;
      if (count_ == Capacity) return 0;
    }
    slots_[write_index_] = value;
    write_index_ = (write_index_ + 1) % Capacity;
    count_ += 1;
    return count_;
  }

  // The oldest message, or none when empty; never blocks.
  std::optional<T> pop() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return std::nullopt;
    uint32_t index = read_index_;
    read_index_ = (read_index_ + 1) % Capacity;
    count_ -= 1;
    if (not_full_waiters_ > 0) not_full_.notify_one();
    return std::move(slots_[index]);
  }

  uint32_t size() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  T slots_[Capacity]{};
  uint64_t not_full_waiters_ = 0;
  uint32_t write_index_ = 0;
  uint32_t read_index_ = 0;
  uint32_t count_ = 0;
};

}  // namespace halvane::datastruct
