// One asynchronous operation of an epoll loop, owned by its caller until its
// callback disarms it. Nothing here allocates.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/error.h"

namespace halvane::backend {

class Loop;
struct Completion;

enum class OperationType : uint8_t {
  noop, accept, connect, read, write, pread, pwrite, send, recv, sendto, recvfrom, close,
  shutdown, timer, cancel, eventfd, proc,
};

// The kind's name for log lines ("noop" ... "proc").
const char* operation_name(OperationType type);

enum class CallbackAction { disarm = 0, rearm = 1 };

enum class CompletionState : uint8_t { dead = 0, adding = 1, deleting = 2, active = 3 };
const char* state_name(CompletionState state);

// A point on the loop's monotonic clock. The nanoseconds need not be
// normalised: deadlines compare as saturated total nanoseconds.
struct Deadline {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};
uint64_t deadline_ns(Deadline deadline);

enum class TimerTrigger : uint8_t { none = 0, expired = 1, cancelled = 2 };

// A timer inside a timer operation; its links make the loop's pairing heap.
struct Timer {
  Deadline next;
  std::optional<Deadline> reset;  // re-armed here instead of cancelled when stopped
  Timer* child = nullptr;
  Timer* prev = nullptr;  // the parent for a first child, else the left sibling
  Timer* sibling = nullptr;
  Completion* completion = nullptr;
};

enum class ShutdownHow : uint8_t { receive = 0, send = 1, both = 2 };

// The result of a finished operation: `error` None is success; `value` holds
// the count, the new descriptor or the exit code as the kind defines it.
struct CompletionResult {
  OperationType type = OperationType::noop;
  Error error = Error::None;
  int64_t value = 0;
  TimerTrigger trigger = TimerTrigger::none;
  // The descriptor said it was ready and then would block (another reader
  // took the bytes, a socket's buffer filled again): nothing happened, and
  // the loop waits for it again rather than report a failure.
  bool would_block = false;
};

using Callback = CallbackAction (*)(void* userdata, Loop& loop, Completion& completion,
                                    const CompletionResult& result);

// The no-op callback of cancel completions.
CallbackAction noop_callback(void*, Loop&, Completion&, const CompletionResult&);

struct Operation {
  OperationType type = OperationType::noop;
  int fd = -1;
  // A caller slice; when null the 32-byte array inside the operation is used
  // (`inline_length` bytes of it for writes).
  uint8_t* buffer = nullptr;
  size_t length = 0;
  uint8_t inline_buffer[32] = {};
  size_t inline_length = 0;
  int64_t offset = 0;  // pread, pwrite
  sockaddr_storage address{};  // connect, sendto; filled by accept, recvfrom
  socklen_t address_length = 0;
  bool close_on_exec = true;  // accept
  bool non_blocking = true;   // accept
  ShutdownHow how = ShutdownHow::both;
  Timer timer;
  Completion* cancel_target = nullptr;
  pid_t pid = 0;  // proc
  // eventfd: the wait's own callback, run after the counter was drained.
  Callback async_callback = nullptr;
  // eventfd: the waker's flag of a notification not yet taken, cleared after
  // the drain.
  std::atomic<bool>* async_pending = nullptr;
};

struct Completion {
  Operation op;
  void* userdata = nullptr;
  Callback callback = noop_callback;
  Completion* next = nullptr;
  std::optional<CompletionResult> result;
  CompletionState state = CompletionState::dead;
  // What is registered with epoll for this completion: the operation's
  // descriptor, a duplicate of it, or the process's pidfd.
  int registered_fd = -1;
  bool owns_registered_fd = false;
};

// A system call's outcome for the completion's kind: r >= 0 a value, r < 0 a
// negated errno.
CompletionResult syscall_result(const Completion& completion, int64_t r);

}  // namespace halvane::backend
