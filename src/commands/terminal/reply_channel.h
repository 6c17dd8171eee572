#pragma once
// A channel with room for exactly one value. Sending never blocks, so the
// reply can be sent before anyone waits for it, also on the waiting thread
// itself. A sender dropped without sending closes the channel.
//
//   auto [send, receive] = one_slot_channel<bool>();
//   post([send = std::move(send)]() mutable { send.send(true); });
//   std::optional<bool> reply = receive.wait();   // nothing: closed unsent

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kavel::terminal {

namespace detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool closed = false;
};
}  // namespace detail

template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ~ReplySender() { close(); }

  // Stores the value and closes the sending end; a second send is ignored.
  // Whether the receiver still waits does not matter.
  void send(T value) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      if (!slot_->value) slot_->value = std::move(value);
    }
    close();
  }

 private:
  void close() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->closed = true;
    }
    slot_->changed.notify_all();
    slot_.reset();
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  // Blocks until a value was sent or the sender went without sending.
  std::optional<T> wait() {
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait(lock, [&] { return slot_->value.has_value() || slot_->closed; });
    return slot_->value;
  }

 private:
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> one_slot_channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

}  // namespace kavel::terminal
