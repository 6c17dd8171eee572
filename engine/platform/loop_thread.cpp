#include "platform/loop_thread.h"

#include <utility>

namespace halvane::os {

// Ties a thread to an event loop and a wake-up that ends it. After init, spawn starts the body,
// which calls wait_for_stop and runs the loop; request_stop then triggers on_stop there.
Status LoopThread::init() {
  if (Status s = loop_.init(); !s) return s;
  auto stop = watcher::Async::init();
  if (!stop) return stop.error();
  stop_ = *stop;
  return {};
}

void LoopThread::deinit() {
  // Comes first, as the thread may still be using the loop.
  join();
  loop_.deinit();
  stop_.deinit();
}

Status LoopThread::spawn(const char* name, std::function<void()> body) {
  auto thread = Thread::spawn(name, std::move(body));
  if (!thread) return thread.error();
  thread_ = std::move(*thread);
  return {};
}

void LoopThread::wait_for_stop() {
  // A completion that is already waiting must not be queued twice.
  if (stop_completion_.state == backend::CompletionState::dead) stop_.wait(loop_, stop_completion_, this, on_stop);
}

void LoopThread::request_stop() { (void)stop_.notify(); }

void LoopThread::join() {
  if (thread_.joinable()) thread_.join();
}

backend::CallbackAction LoopThread::on_stop(void*, backend::Loop& loop, backend::Completion&,
                                            const backend::CompletionResult&) {
  loop.stop();
  return backend::CallbackAction::disarm;
}

}  // namespace halvane::os
