// Cross-thread wake-up of an event loop: an eventfd that any thread signals.
// Notifications coalesce: any number before the loop runs give one callback.
#pragma once

#include "platform/backend/epoll_loop.h"
#include "platform/error.h"

namespace halvane::watcher {

class Async {
 public:
  static Result<Async> init();
  // After the loop that waits on it has stopped.
  void deinit();

  // Wakes the waiting loop; callable from any thread, holding any lock.
  Status notify() const;

  // Listens on `loop`: `callback` runs after the pending notifications were
  // taken; it returns rearm to keep listening.
  void wait(backend::Loop& loop, backend::Completion& completion, void* userdata, backend::Callback callback) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Takes every pending notification without blocking.
void drain(int fd);

}  // namespace halvane::watcher
