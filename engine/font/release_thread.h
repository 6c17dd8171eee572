// A thread of the shaper's own that destroys the shaping library's objects
// once per frame, so the renderer thread never pays for it. The renderer
// hands over its whole pool at the end of a frame; the thread frees every
// object it is given, also those still queued when it stops.
#pragma once

#include <memory>
#include <vector>

#include "platform/backend/epoll_loop.h"
#include "platform/datastruct/blocking_queue.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "platform/watcher/async.h"

namespace halvane::font {

// One object owing one destroy call.
struct Releasable {
  void (*destroy)(void*) = nullptr;
  void* object = nullptr;
  void release() const {
    if (destroy && object) destroy(object);
  }
};
using ReleasePool = std::vector<Releasable>;

class ReleaseThread {
 public:
  static Result<std::unique_ptr<ReleaseThread>> start();
  // Stops and joins the thread, then frees whatever is still queued.
  ~ReleaseThread();
  ReleaseThread(const ReleaseThread&) = delete;
  ReleaseThread& operator=(const ReleaseThread&) = delete;

  // Hands the pool over and leaves it empty. When no hand-over can be made
  // the objects are released here, on the calling thread.
  void flush(ReleasePool& pool);

  // For tests: holds the thread back from popping while true.
  void hold_for_testing(bool hold);

 private:
  ReleaseThread() = default;
  struct Message {
    ReleasePool* objects = nullptr;
  };
  static void release_batch(ReleasePool* objects);
  void main();
  void pop_all();

  backend::Loop loop_;
  backend::Completion wakeup_completion_{};
  backend::Completion stop_completion_{};
  watcher::Async wakeup_;
  watcher::Async stop_;
  std::unique_ptr<datastruct::BlockingQueue<Message, 64>> mailbox_;
  os::Thread thread_;
  bool drain_ = false;
  std::atomic<bool> hold_{false};
};

}  // namespace halvane::font
