#include "termio/read_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/log.h"
#include "termio/termio.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr size_t kReadSize = 1024;
// An empty pty is a pause in the output only once it stays empty this long:
// a flooding child refills it within microseconds, and each pause lets the
// renderer draw at once instead of at its flood pace.
constexpr int kQuietMs = 2;

const char* fcntl_error_name(int code) {
  switch (code) {
    case EAGAIN: case EACCES: return "Locked";
    case EDEADLK: return "DeadLock";
    case ENOLCK: return "LockedRegionLimitExceeded";
    case EBUSY: return "FileBusy";
    case EMFILE: return "ProcessFdQuotaExceeded";
    case EPERM: return "PermissionDenied";
    default: return "Unexpected";
  }
}

const char* read_error_name(int code) {
  switch (code) {
    case EIO: return "InputOutput";
    case EBADF: return "NotOpenForReading";
    case EISDIR: return "IsDir";
    case ECONNRESET: return "ConnectionResetByPeer";
    case ENOBUFS: case ENOMEM: return "SystemResources";
    default: return "Unexpected";
  }
}

// False when the descriptor stays blocking.
bool make_non_blocking(int fd) {
  int flags;
  do flags = fcntl(fd, F_GETFL);
  while (flags < 0 && errno == EINTR);
  if (flags < 0) {
    log::warn(kScope, "read thread failed to get flags err=error.%s", fcntl_error_name(errno));
    log::warn(kScope, "this isn't a fatal error, but may cause performance issues");
    return false;
  }
  int rc;
  do rc = fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    log::warn(kScope, "read thread failed to set flags err=error.%s", fcntl_error_name(errno));
    log::warn(kScope, "this isn't a fatal error, but may cause performance issues");
    return false;
  }
  return true;
}

int wait(struct pollfd (&fds)[2], int timeout_ms) {
  int ready;
  do ready = poll(fds, 2, timeout_ms);
  while (ready < 0 && errno == EINTR);
  return ready;
}

// Reads not yet applied, oldest first. While another thread holds the
// terminal (a frame's snapshot, a surface call), the reader goes on reading
// into the next slot instead of sleeping on the lock: the pty keeps draining
// and the lock is mostly free by the time it is asked for again. Each read is
// still applied alone, in order, under one hold of the mutex.
class Backlog {
 public:
  static constexpr size_t kSlots = 8;

  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kSlots; }
  uint8_t* next() { return slots_[(first_ + count_) % kSlots]; }
  void push(size_t n) { sizes_[(first_ + count_++) % kSlots] = n; }
  std::span<const uint8_t> front() const { return {slots_[first_], sizes_[first_]}; }
  void pop() {
    first_ = (first_ + 1) % kSlots;
    --count_;
  }

 private:
  uint8_t slots_[kSlots][kReadSize];
  size_t sizes_[kSlots] = {};
  size_t first_ = 0, count_ = 0;
};

// Applies the backlog's reads while the terminal is free, or all of them,
// waiting for it, with `wait`. False when quit was asked for meanwhile.
bool apply(Backlog& backlog, Termio& termio, const std::atomic<bool>& quit, bool wait) {
  while (!backlog.empty()) {
    if (wait) {
      termio.apply_pty_output(backlog.front());
    } else if (!termio.try_apply_pty_output(backlog.front())) {
      return true;
    }
    backlog.pop();
    // A child that never stops writing must not keep a close waiting.
    if (quit.load(std::memory_order_relaxed)) {
      log::info(kScope, "read thread got quit signal");
      return false;
    }
  }
  return true;
}

void run(int pty_fd, Termio& termio, int quit_fd, const std::atomic<bool>& quit) {
  // A blocking read would keep what was read ahead waiting for more output.
  const bool read_ahead = make_non_blocking(pty_fd);
  Backlog backlog;
  struct pollfd fds[2] = {{pty_fd, POLLIN, 0}, {quit_fd, POLLIN, 0}};
  bool hung_up = false;
  while (true) {
    while (true) {
      const ssize_t n = read(pty_fd, backlog.next(), kReadSize);
      if (n > 0) {
        backlog.push(static_cast<size_t>(n));
        if (!apply(backlog, termio, quit, !read_ahead || backlog.full())) return;
        continue;
      }
      const int error = n < 0 ? errno : 0;
      if (error == EINTR) continue;
      // Nothing more to read for now, or the end: what was read comes first.
      if (!apply(backlog, termio, quit, true)) return;
      if (n == 0 || error == EAGAIN) break;
      if (error == EIO || error == EBADF) {
        log::info(kScope, "io reader exiting");
        return;
      }
      log::err(kScope, "io reader error err=error.%s", read_error_name(error));
      return;
    }
    if (hung_up) {
      log::info(kScope, "pty fd closed, read thread exiting");
      return;
    }
    int ready = wait(fds, kQuietMs);
    if (ready == 0) {
      termio.output_paused();
      ready = wait(fds, -1);
    }
    if (ready < 0) {
      log::warn(kScope, "poll failed on read thread, exiting early err=error.%s",
                errno == ENOMEM ? "SystemResources" : "Unexpected");
      return;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      log::info(kScope, "read thread got quit signal");
      return;
    }
    // What the child wrote just before it hung up is still read first.
    if (fds[0].revents & POLLHUP) hung_up = true;
  }
}

}  // namespace

void read_thread_main(int pty_fd, Termio& termio, int quit_fd, const std::atomic<bool>& quit) {
  run(pty_fd, termio, quit_fd, quit);
  close(quit_fd);
}

}  // namespace halvane::termio
