#include "termio/read_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void make_non_blocking(int fd) {
  int flags;
  do flags = fcntl(fd, F_GETFL);
  while (flags < 0 && errno == EINTR);
  if (flags < 0) {
    log::warn(kScope, "read thread failed to get flags err=error.%s", fcntl_error_name(errno));
    log::warn(kScope, "this isn't a fatal error, but may cause performance issues");
    return;
  }
  int rc;
  do rc = fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    log::warn(kScope, "read thread failed to set flags err=error.%s", fcntl_error_name(errno));
    log::warn(kScope, "this isn't a fatal error, but may cause performance issues");
  }
}

int wait(struct pollfd (&fds)[2], int timeout_ms) {
  int ready;
  do ready = poll(fds, 2, timeout_ms);
  while (ready < 0 && errno == EINTR);
  return ready;
}

void run(int pty_fd, Termio& termio, int quit_fd, const std::atomic<bool>& quit) {
  make_non_blocking(pty_fd);
  uint8_t buffer[kReadSize];
  struct pollfd fds[2] = {{pty_fd, POLLIN, 0}, {quit_fd, POLLIN, 0}};
  bool hung_up = false;
  while (true) {
    while (true) {
      const ssize_t n = read(pty_fd, buffer, sizeof(buffer));
      if (n > 0) {
        termio.apply_pty_output(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        // A child that never stops writing must not keep a close waiting.
        if (quit.load(std::memory_order_relaxed)) {
          log::info(kScope, "read thread got quit signal");
          return;
        }
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      if (errno == EIO || errno == EBADF) {
        log::info(kScope, "io reader exiting");
        return;
      }
      log::err(kScope, "io reader error err=error.%s", read_error_name(errno));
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
