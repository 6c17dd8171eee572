/*
 * Wakes an event loop through an eventfd paired with an atomic flag that spares repeated writes.
 * The first notify sets the flag and writes; later ones see it set and return at once. When the
 * loop finds the descriptor readable, after_drain empties the counter, clears the flag and only
 * then runs the caller's callback, whose answer decides whether listening goes on.
 */
#include "platform/watcher/async.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log.h"

namespace halvane::watcher {
namespace {

backend::CallbackAction after_drain(void* userdata, backend::Loop& loop, backend::Completion& c,
                                    const backend::CompletionResult& result) {
  drain(c.op.fd);
  // After the counter is taken: a notification from here on writes again,
  // and one before this sees its change made visible to the callback.
  if (c.op.async_pending) c.op.async_pending->exchange(false, std::memory_order_acq_rel);
  return c.op.async_callback(userdata, loop, c, result);
}

}  // namespace

Result<Async> Async::init() {
  Async async;
  async.fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (async.fd_ < 0) return Error::EventfdCreateFailed;
  // Shared, so that copies of an Async, which hold the same descriptor, coalesce on the same flag.
  async.pending_ = std::make_shared<std::atomic<bool>>(false);
  return async;
}

void Async::deinit() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.reset();
}

Status Async::notify() const {
  if (pending_ && pending_->exchange(true, std::memory_order_acq_rel)) return {};
  const uint64_t one = 1;
  if (write(fd_, &one, sizeof(one)) == sizeof(one)) return {};
  // A full counter means a wake-up is pending already.
  if (errno == EAGAIN) return {};
  // Saved before the store and the log call, which could change errno.
  const int error = errno;
  if (pending_) pending_->store(false, std::memory_order_release);  // the next one tries again
  log::warn(nullptr, "eventfd write err=%d", error);
  return Error::EventfdWriteFailed;
}

void Async::wait(backend::Loop& loop, backend::Completion& completion, void* userdata,
                 backend::Callback callback) const {
  completion.op = backend::Operation{};
  completion.op.type = backend::OperationType::eventfd;
  completion.op.fd = fd_;
  completion.op.async_callback = callback;
  // A plain pointer that does not keep the flag alive: the Async, or a copy of it, must outlive
  // the listening.
  completion.op.async_pending = pending_.get();
  completion.userdata = userdata;
  completion.callback = after_drain;
  completion.result.reset();
  loop.add(completion);
}

void drain(int fd) {
  uint64_t counter;
  while (true) {
    ssize_t n = read(fd, &counter, sizeof(counter));
    // A read takes the whole counter and sets it to zero, so the next one normally fails with
    // EAGAIN and ends the loop.
    if (n == sizeof(counter)) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) log::warn(nullptr, "eventfd drain err, may duplicate async wakeups err=%d", errno);
    return;
  }
}

}  // namespace halvane::watcher
