/*
 * Moves destroy calls from a producing thread to a worker through a bounded mailbox. flush swaps
 * the caller's pool into a heap batch, pushes its pointer and notifies the worker, whose event
 * loop then empties the mailbox. Ownership travels with the message: whoever pops a batch, or
 * fails to push it, releases and deletes it. The destructor signals a second handle to stop the
 * loop, joins, and only then drains the rest itself.
 */
#include "font/release_thread.h"

#include "platform/log.h"

namespace halvane::font {
namespace {

// Scope for messages logged on the worker; kShaperScope is for those from the calling threads.
constexpr const char* kThreadScope = "cf_release_thread";
constexpr const char* kShaperScope = "font_shaper";

// How long a hand-over waits for room in a full mailbox before releasing itself.
constexpr uint64_t kFullMailboxWaitNs = 50'000'000;

}  // namespace

Result<std::unique_ptr<ReleaseThread>> ReleaseThread::start() {
  std::unique_ptr<ReleaseThread> t(new (std::nothrow) ReleaseThread());
  if (!t) return Error::OutOfMemory;
  if (auto ok = t->loop_.init(); !ok) return ok.error();
  auto wakeup = watcher::Async::init();
  if (!wakeup) return wakeup.error();
  t->wakeup_ = wakeup.value();
  auto stop = watcher::Async::init();
  if (!stop) {
    t->wakeup_.deinit();
    return stop.error();
  }
  t->stop_ = stop.value();
  t->mailbox_.reset(new (std::nothrow) datastruct::BlockingQueue<Message, 64>());
  if (!t->mailbox_) {
    t->stop_.deinit();
    t->wakeup_.deinit();
    return Error::OutOfMemory;
  }
  // The worker uses the mailbox and both handles at once, so it is spawned last. The raw pointer
  // stays valid because the object lives on the heap and its destructor joins the thread.
  ReleaseThread* self = t.get();
  auto thread = os::Thread::spawn("cf_release", [self] { self->main(); });
  if (!thread) {
    t->stop_.deinit();
    t->wakeup_.deinit();
    return thread.error();
  }
  t->thread_ = std::move(thread.value());
  return t;
}

ReleaseThread::~ReleaseThread() {
  hold_ = false;
  if (auto ok = stop_.notify(); !ok) {
    log::err(kShaperScope, "error notifying cf release thread to stop, may stall err=error.%s", error_name(ok.error()));
  }
  // Joining first leaves this thread the only consumer and the handles out of use before they are
  // closed.
  if (thread_.joinable()) thread_.join();
  // Nothing handed over is lost: batches still queued are released here.
  while (auto message = mailbox_->pop()) release_batch(message->objects);
  stop_.deinit();
  wakeup_.deinit();
}

void ReleaseThread::release_batch(ReleasePool* objects) {
  for (const auto& object : *objects) object.release();
  delete objects;
}

void ReleaseThread::flush(ReleasePool& pool) {
  if (pool.empty()) return;
  ReleasePool* batch = new (std::nothrow) ReleasePool();
  // The swap copies nothing and leaves the caller's pool empty.
  if (batch) batch->swap(pool);
  if (!batch) {
    log::warn(kShaperScope, "error converting release pool to owned slice, slow release err=error.%s",
              error_name(Error::OutOfMemory));
    for (const auto& object : pool) object.release();
    pool.clear();
    return;
  }
  // The first push does not wait, so the usual hand-over costs no delay. Only a full mailbox leads
  // to the wait of up to 50 ms.
  if (mailbox_->push({batch}, datastruct::PushTimeout::instant()) == 0 &&
      mailbox_->push({batch}, datastruct::PushTimeout::ns(kFullMailboxWaitNs)) == 0) {
    release_batch(batch);
    return;
  }
  // The batch is already queued, so a failed notification only delays its release until a later
  // wakeup or the destructor.
  if (auto ok = wakeup_.notify(); !ok) {
    log::warn(kShaperScope, "error notifying cf release thread to wake up, may stall err=error.%s",
              error_name(ok.error()));
  }
}

void ReleaseThread::hold_for_testing(bool hold) {
  hold_ = hold;
  // Wakeups that arrived during the hold popped nothing, so a new one is needed.
  if (!hold) (void)wakeup_.notify();
}

void ReleaseThread::pop_all() {
  if (hold_) return;
  while (auto message = mailbox_->pop()) release_batch(message->objects);
}

void ReleaseThread::main() {
  wakeup_.wait(loop_, wakeup_completion_, this,
               [](void* self, backend::Loop&, backend::Completion&, const backend::CompletionResult& result) {
                 if (result.error != Error::None) {
                   log::err(kThreadScope, "error in wakeup err=error.%s", error_name(result.error));
                 } else {
                   static_cast<ReleaseThread*>(self)->pop_all();
                 }
                 return backend::CallbackAction::rearm;
               });
  stop_.wait(loop_, stop_completion_, this,
             [](void*, backend::Loop& loop, backend::Completion&, const backend::CompletionResult&) {
               loop.stop();
               return backend::CallbackAction::disarm;
             });
  if (auto ran = loop_.run(); !ran) {
    log::warn(kThreadScope, "error in cf release thread err=error.%s", error_name(ran.error()));
  }
  // After a regular stop, queued batches are left to the destructor.
  if (loop_.stopped()) return;
  log::warn(kThreadScope, "abrupt cf release thread exit detected, starting ruvel to drain mailbox");
  drain_ = true;
  if (auto ran = loop_.run(); !ran) {
    log::err(kThreadScope, "failed to start ruvel loop for draining err=error.%s", error_name(ran.error()));
  }
}

}  // namespace halvane::font
