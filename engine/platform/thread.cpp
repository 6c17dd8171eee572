/*
 * Starts and joins the engine's threads and sets their names and nice values. A spawned thread
 * receives its name and body in a heap block that it takes over, and a Thread object owns the
 * handle until it is joined, detached or moved from. Priorities are worked out by a pure function
 * from the thread's first nice value and the lowest one the process may set, then applied with
 * setpriority.
 */
#include "platform/thread.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/log.h"

namespace halvane::os {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* arg) {
  // Takes over the block that spawn allocated, which is freed when the body returns.
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name.c_str());
  start->body();
  return nullptr;
}

constexpr int kPriorityStep = 5;

bool has_sys_nice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}

// The lowest nice value this process may set.
int nice_floor() {
  if (has_sys_nice()) return -20;
  rlimit limit{};
  // 20 is above every nice value, so an unknown limit makes priority_nice leave the base as it is.
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
  // The limit counts upwards from nice 20: a limit of 22 allows nice values down to -2.
  return 20 - static_cast<int>(limit.rlim_cur);
}

// Kept from the first call, so that steps do not add up: utility set twice from base 0 gives 5
// both times, not 10.
thread_local std::optional<int> own_base;
thread_local bool refusal_logged = false;

}  // namespace

Result<Thread> Thread::spawn(const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error::ThreadSpawnFailed;
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  pthread_attr_setguardsize(&attr, kThreadGuardSize);
  auto* start = new Start{name, std::move(body)};
  Thread thread;
  int code = pthread_create(&thread.handle_, &attr, run, start);
  pthread_attr_destroy(&attr);
  if (code != 0) {
    // No thread was made to take the block over, so it is still owned here.
    delete start;
    return code == EAGAIN ? Error::SystemResources : Error::ThreadSpawnFailed;
  }
  thread.joinable_ = true;
  return thread;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined before its handle is overwritten, so an assignment can
    // block until that thread's body returns.
    join();
    handle_ = other.handle_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

void set_current_thread_name(const char* name) {
  // Linux refuses a thread name over 16 bytes with its terminator, so a longer one is cut here;
  // strncpy adds no terminator when it cuts.
  char shown[16];
  strncpy(shown, name, sizeof(shown) - 1);
  shown[sizeof(shown) - 1] = '\0';
  pthread_setname_np(pthread_self(), shown);
}

int priority_nice(ThreadPriority priority, int base, int floor) {
  switch (priority) {
    case ThreadPriority::user_interactive:
      // With base 0, a floor of -20 gives -5, a floor of -2 gives -2, and a floor of 20 gives 0.
      return std::clamp(floor, base - kPriorityStep, base);
    case ThreadPriority::user_initiated:
      return base;
    case ThreadPriority::utility:
      return floor <= base ? std::min(base + kPriorityStep, 19) : base;
  }
  return base;
}

void set_thread_priority(ThreadPriority priority, const char* scope, pid_t tid) {
  if (tid == 0) tid = gettid();
  if (!own_base) {
    // -1 is a valid nice value, so only errno can tell it from a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    own_base = errno == 0 ? current : 0;
  }
  const int nice = priority_nice(priority, *own_base, nice_floor());
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return;
  if (std::exchange(refusal_logged, true)) return;
  const char* name = (errno == EPERM || errno == EACCES) ? "ThreadIncompatible" : "Unexpected";
  log::warn(scope, "error setting QoS class err=error.%s", name);
}

}  // namespace halvane::os
