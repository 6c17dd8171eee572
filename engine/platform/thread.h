// Engine threads: 16 MiB stacks with a 16 KiB guard, named for ps and gdb.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <functional>

#include "platform/error.h"

namespace halvane::os {

inline constexpr size_t kThreadStackSize = 16 * 1024 * 1024;
inline constexpr size_t kThreadGuardSize = 16 * 1024;

class Thread {
 public:
  // Starts `body` on a new thread called `name` (at most 15 bytes are shown).
  static Result<Thread> spawn(const char* name, std::function<void()> body);

  Thread() = default;
  Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) { other.joinable_ = false; }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // joins a thread that was not joined

  void join();
  // Lets the thread end on its own.
  void detach();
  bool joinable() const { return joinable_; }
  pthread_t handle() const { return handle_; }

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

// Names the calling thread.
void set_current_thread_name(const char* name);

// How much of the machine a thread should get when it competes.
enum class ThreadPriority { utility, user_initiated, user_interactive };

// The nice value for `priority` of a thread that started at nice `base` and
// may lower its nice value down to `floor` (-20 with CAP_SYS_NICE, else
// 20 - RLIMIT_NICE): 5 below, at and 5 above its base, except that it never
// goes below the floor, and never above its base when it could not come
// back (an ordinary user cannot lower a nice value once raised).
int priority_nice(ThreadPriority priority, int base, int floor);

// Sets the priority of thread `tid` (0: the calling thread), relative to the
// nice value the calling thread had at its first call. A refusal is logged
// in `scope` once per calling thread, and the thread goes on at the
// priority it had.
void set_thread_priority(ThreadPriority priority, const char* scope, pid_t tid = 0);

}  // namespace halvane::os
