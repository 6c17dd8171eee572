// A named engine thread that runs an event loop until it is asked to stop:
// the start and stop that the renderer thread and the I/O thread share.
#pragma once

#include <functional>

#include "platform/backend/epoll_loop.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "platform/watcher/async.h"

namespace halvane::os {

class LoopThread {
 public:
  // The loop and its stop wake-up; no thread runs yet.
  Status init();
  // Joins the thread (ask it to stop first), then frees the loop and the wake-up.
  void deinit();

  // Starts `body` on a thread called `name`; the body runs the loop.
  Status spawn(const char* name, std::function<void()> body);
  // On the thread: listens for the stop request, unless it already does.
  // Once it comes, the loop's run returns.
  void wait_for_stop();
  // From any thread.
  void request_stop();
  void join();
  bool joinable() const { return thread_.joinable(); }

  backend::Loop& loop() { return loop_; }
  const backend::Loop& loop() const { return loop_; }

 private:
  static backend::CallbackAction on_stop(void*, backend::Loop& loop, backend::Completion&,
                                         const backend::CompletionResult&);

  backend::Loop loop_;
  watcher::Async stop_;
  backend::Completion stop_completion_;
  Thread thread_;
};

}  // namespace halvane::os
