#include "termio/read_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "termio/termio.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_exec";
constexpr size_t kReadSize = 1024;
// Reads taken in a row before any is applied. The kernel refills the line
// discipline's 4 KiB only after a read has made room: one read between parses
// lets it refill a KiB a turn, which held a flood to about two thirds of the
// pace at which four reads in a row drain it.
constexpr size_t kReadsInARow = 4;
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

// What the thread does after a row of reads.
enum class Next { read, wait, exit };

// The bytes of a row of reads, one after another: every read but the last
// filled its kReadSize, so read i is the i-th kReadSize of them.
struct Reads {
  uint8_t bytes[kReadsInARow * kReadSize];
  size_t length = 0;
};

// Up to kReadsInARow reads of at most kReadSize bytes each, ended early by a
// short read (the pty is empty for now) or by what ends the reading.
Next read_in_a_row(int pty_fd, Reads& reads) {
  reads.length = 0;
  while (reads.length < sizeof(reads.bytes)) {
    const ssize_t n = read(pty_fd, reads.bytes + reads.length, kReadSize);
    if (n > 0) {
      reads.length += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < kReadSize) return Next::read;
      continue;
    }
    if (n == 0) return Next::wait;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Next::wait;
    if (errno == EIO || errno == EBADF) {
      log::info(kScope, "io reader exiting");
      return Next::exit;
    }
    log::err(kScope, "io reader error err=error.%s", read_error_name(errno));
    return Next::exit;
  }
  return Next::read;
}

void run(int pty_fd, Termio& termio, int quit_fd, const std::atomic<bool>& quit) {
  make_non_blocking(pty_fd);
  Reads reads;
  struct pollfd fds[2] = {{pty_fd, POLLIN, 0}, {quit_fd, POLLIN, 0}};
  bool hung_up = false;
  while (true) {
    Next next = Next::read;
    while (next == Next::read) {
      next = read_in_a_row(pty_fd, reads);
      // Each read is applied on its own, the reads of a hang-up included.
      for (size_t at = 0; at < reads.length; at += kReadSize) {
        termio.apply_pty_output(std::span<const uint8_t>(reads.bytes + at, std::min(kReadSize, reads.length - at)));
        // A child that never stops writing must not keep a close waiting.
        if (quit.load(std::memory_order_relaxed)) {
          log::info(kScope, "read thread got quit signal");
          return;
        }
      }
    }
    if (next == Next::exit) return;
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
