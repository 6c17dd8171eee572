// Cross-thread wake-up of an event loop: an eventfd that any thread signals.
// Notifications coalesce: any number before the loop runs give one callback,
// and only the first of them writes to the eventfd.
#pragma once

#include <atomic>
#include <memory>

#include "platform/backend/epoll_loop.h"
#include "platform/error.h"

namespace halvane::watcher {

class Async {
 public:
  static Result<Async> init();
  // After the loop that waits on it has stopped.
  void deinit();

  // Wakes the waiting loop; callable from any thread, holding any lock. A
  // notification the loop has not taken yet covers this one: no system call.
  Status notify() const;

  // Listens on `loop`: `callback` runs after the pending notifications were
  // taken; it returns rearm to keep listening.
  void wait(backend::Loop& loop, backend::Completion& completion, void* userdata, backend::Callback callback) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  // Set by the notification that wrote to the eventfd, cleared by the loop
  // once it took the counter and before its callback runs.
  std::shared_ptr<std::atomic<bool>> pending_;
};

// Takes every pending notification without blocking.
void drain(int fd);

}  // namespace halvane::watcher
