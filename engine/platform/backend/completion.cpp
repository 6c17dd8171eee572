/*
 * Performs the system call behind a completion and turns its outcome into a CompletionResult.
 * perform() picks the call by kind; outcome() folds the -1 and errno convention into one signed
 * number, and syscall_result() maps that number to a value or an Error depending on the kind.
 * Connects and process exits differ: their outcome is fetched from the kernel after the fact,
 * through SO_ERROR and waitid. The remaining helpers name kinds and states for log lines and
 * flatten deadlines for comparison.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/backend/epoll_loop.h"
#include "platform/log.h"

namespace halvane::backend {
namespace {

constexpr const char* kScope = "tarnel_epoll";

uint8_t* buffer_of(Operation& op) { return op.buffer ? op.buffer : op.inline_buffer; }
// An inline read is capped at the 32 bytes of the array; what does not fit stays in the descriptor
// for the next read.
size_t read_length(const Operation& op) { return op.buffer ? op.length : sizeof(op.inline_buffer); }
size_t write_length(const Operation& op) { return op.buffer ? op.length : op.inline_length; }

// The system call is written as the argument, so errno is read before anything else can overwrite
// it. A call failing with EAGAIN (11 on Linux) becomes -11.
int64_t outcome(ssize_t n) { return n < 0 ? -static_cast<int64_t>(errno) : n; }

Error connect_error(int code) {
  switch (code) {
    case ECONNREFUSED:
      return Error::ConnectionRefused;
    case ENETUNREACH:
      return Error::NetworkUnreachable;
    case ETIMEDOUT:
      return Error::ConnectionTimedOut;
    case EACCES:
    case EPERM:
      return Error::PermissionDenied;
    default:
      return Error::Unexpected;
  }
}

// A child's end as a shell reports it: its exit status, or 128 + the signal.
CompletionResult process_exit(const Completion& c) {
  // Zeroed because WNOHANG lets waitid succeed with no exit to report; si_code then matches
  // neither branch below and the code stays 0.
  siginfo_t info{};
  // WNOWAIT: the child stays waitable for its owner, who reaps it.
  if (waitid(P_PIDFD, static_cast<id_t>(c.registered_fd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return syscall_result(c, -static_cast<int64_t>(errno));
  }
  int code = 0;
  if (info.si_code == CLD_EXITED) {
    code = info.si_status;
  } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    // A child killed by SIGKILL (9) reports 137.
    code = 128 + info.si_status;
  }
  return syscall_result(c, code);
}

}  // namespace

const char* operation_name(OperationType type) {
  // Indexed by the enumerator's value, so the order must follow OperationType exactly.
  static const char* const names[] = {"noop",    "accept",   "connect", "read",  "write",    "pread",
                                      "pwrite",  "send",     "recv",    "sendto", "recvfrom", "close",
                                      "shutdown", "timer",   "cancel",  "eventfd", "proc"};
  return names[static_cast<size_t>(type)];
}

const char* state_name(CompletionState state) {
  switch (state) {
    case CompletionState::dead:
      return "dead";
    case CompletionState::adding:
      return "adding";
    case CompletionState::deleting:
      return "deleting";
    case CompletionState::active:
      return "active";
  }
  return "dead";
}

// Saturates instead of wrapping, so a huge deadline sorts last rather than first. {1, 500} gives
// 1000000500; 19000000000 seconds exceed the 18446744073 that fit and give UINT64_MAX.
uint64_t deadline_ns(Deadline deadline) {
  constexpr uint64_t kMax = UINT64_MAX;
  uint64_t seconds = static_cast<uint64_t>(deadline.seconds);
  uint64_t nanos = static_cast<uint64_t>(deadline.nanoseconds);
  if (seconds > kMax / 1'000'000'000ull) return kMax;
  uint64_t total = seconds * 1'000'000'000ull;
  if (total > kMax - nanos) return kMax;
  return total + nanos;
}

CallbackAction noop_callback(void*, Loop&, Completion&, const CompletionResult&) { return CallbackAction::disarm; }

CompletionResult syscall_result(const Completion& c, int64_t r) {
  CompletionResult result{.type = c.op.type};
  if (r >= 0) {
    result.value = r;
    bool eof_on_zero = c.op.type == OperationType::read || c.op.type == OperationType::pread ||
                       c.op.type == OperationType::recv;
    // Zero bytes mean the end of the stream for these three kinds. recvfrom keeps zero as a plain
    // value, since a datagram may be empty.
    if (r == 0 && eof_on_zero) result.error = Error::EndOfFile;
    return result;
  }
  int code = static_cast<int>(-r);
  const bool transfers = c.op.type == OperationType::read || c.op.type == OperationType::write ||
                         c.op.type == OperationType::recv || c.op.type == OperationType::send ||
                         c.op.type == OperationType::recvfrom || c.op.type == OperationType::sendto;
  // `error` is filled in below as well, so a caller has to look at would_block before it treats
  // the result as a failure.
  result.would_block = transfers && (code == EAGAIN || code == EWOULDBLOCK);
  if (code == ECANCELED) {
    result.error = Error::Canceled;
  } else if (code == EPERM && (c.op.type == OperationType::read || c.op.type == OperationType::write)) {
    result.error = Error::PermissionDenied;
  } else if (code == ESRCH && c.op.type == OperationType::proc) {
    result.error = Error::NoSuchProcess;
  } else {
    result.error = Error::Unexpected;
  }
  return result;
}

CompletionResult perform(Completion& c) {
  Operation& op = c.op;
  switch (op.type) {
    case OperationType::eventfd: {
      // Takes the counter, as a receive takes the pending message.
      uint64_t counter = 0;
      ssize_t n = ::read(op.fd, &counter, sizeof(counter));
      // EAGAIN means the counter was already taken; the wait still counts as a success, with value
      // 0.
      if (n < 0 && errno != EAGAIN) return syscall_result(c, -static_cast<int64_t>(errno));
      return syscall_result(c, 0);
    }
    case OperationType::proc:
      return process_exit(c);
    case OperationType::write:
      return syscall_result(c, outcome(::write(op.fd, buffer_of(op), write_length(op))));
    case OperationType::pwrite:
      return syscall_result(c, outcome(::pwrite(op.fd, buffer_of(op), write_length(op), op.offset)));
    case OperationType::send:
      // MSG_NOSIGNAL turns a closed peer into an EPIPE result instead of a SIGPIPE that would by
      // default end the process.
      return syscall_result(c, outcome(::sendto(op.fd, buffer_of(op), write_length(op), MSG_NOSIGNAL, nullptr, 0)));
    case OperationType::sendto:
      return syscall_result(c, outcome(::sendto(op.fd, buffer_of(op), write_length(op), MSG_NOSIGNAL,
                                                reinterpret_cast<sockaddr*>(&op.address), op.address_length)));
    case OperationType::read:
      return syscall_result(c, outcome(::read(op.fd, buffer_of(op), read_length(op))));
    case OperationType::pread:
      return syscall_result(c, outcome(::pread(op.fd, buffer_of(op), read_length(op), op.offset)));
    case OperationType::recv:
      return syscall_result(c, outcome(::recv(op.fd, buffer_of(op), read_length(op), 0)));
    case OperationType::recvfrom: {
      // The kernel reads this as the room available and overwrites it with the size used, so a
      // rearmed receive must start from the full size again.
      op.address_length = sizeof(op.address);
      return syscall_result(c, outcome(::recvfrom(op.fd, buffer_of(op), read_length(op), 0,
                                                  reinterpret_cast<sockaddr*>(&op.address), &op.address_length)));
    }
    case OperationType::accept: {
      int flags = (op.close_on_exec ? SOCK_CLOEXEC : 0) | (op.non_blocking ? SOCK_NONBLOCK : 0);
      int fd;
      do {
        // Set again on each retry, for the same in-and-out use of the length as in recvfrom.
        op.address_length = sizeof(op.address);
        fd = accept4(op.fd, reinterpret_cast<sockaddr*>(&op.address), &op.address_length, flags);
      } while (fd < 0 && errno == EINTR);
      return syscall_result(c, fd < 0 ? -static_cast<int64_t>(errno) : fd);
    }
    case OperationType::connect: {
      int error = 0;
      socklen_t length = sizeof(error);
      // Writability only says that the connect has ended; SO_ERROR tells how, with 0 for an
      // established connection.
      if (getsockopt(op.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      CompletionResult result{.type = op.type};
      if (error != 0) result.error = connect_error(error);
      return result;
    }
    case OperationType::noop:
    case OperationType::close:
    case OperationType::shutdown:
    case OperationType::timer:
    case OperationType::cancel:
      break;
  }
  // The loop finishes these kinds itself without waiting on a descriptor, so getting here is a
  // programming error.
  log::warn(kScope, "perform op=%s", operation_name(op.type));
  abort();
}

}  // namespace halvane::backend
