/*
 * Works out the order of writes to two pipes from inotify events. The constructor sets both
 * watches, take() drains the queue, and add() folds the events into alternating turns, stored as a
 * first pipe and a count.
 */
#include "commands/runner/write_order.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kavel {

WriteOrder::WriteOrder(int out_fd, int err_fd) {
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // Leaving early, here or below, keeps inotify_ empty, so known() is false.
  if (!inotify) return;
  const int fds[2] = {out_fd, err_fd};
  for (int i = 0; i < 2; ++i) {
    // A pipe has no name of its own; its descriptor's does.
    const std::string path = "/proc/self/fd/" + std::to_string(fds[i]);
    watches_[i] = ::inotify_add_watch(inotify.get(), path.c_str(), IN_MODIFY);
    if (watches_[i] < 0) return;
  }
  inotify_ = std::move(inotify);
}

bool WriteOrder::take() {
  if (!inotify_) return false;
  alignas(inotify_event) char buffer[64 * sizeof(inotify_event)];
  bool whole = true;
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so an emptied queue ends the loop here.
    if (n <= 0) return whole;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) whole = false;
      // A watch the system took away tells nothing more.
      if (event.mask & IN_IGNORED) {
        forget();
        return false;
      }
      if (event.wd == watches_[0]) add(0);
      if (event.wd == watches_[1]) add(1);
    }
  }
}

bool WriteOrder::wait(std::chrono::milliseconds at_most) const {
  pollfd noted{.fd = inotify_.get(), .events = POLLIN, .revents = 0};
  return inotify_ && ::poll(&noted, 1, static_cast<int>(at_most.count())) == 1;
}

void WriteOrder::add(int pipe) {
  if (turns_ == 0) {
    first_ = pipe;
  } else if (pipe == (turns_ % 2 == 1 ? first_ : 1 - first_)) {
    return;  // the newest turn is this pipe's already
  }
  ++turns_;
}

void WriteOrder::pop_front() {
  // Needs has_turns(): the count is unsigned and would wrap below 0.
  first_ = 1 - first_;
  --turns_;
}

void WriteOrder::forget() {
  inotify_.reset();
  clear();
}

}  // namespace kavel
