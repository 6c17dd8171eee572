/*
 * Reaps, waits for and signals a run's child and the processes below it. Each look at the exit,
 * each signal through signal() and each tree snapshot goes through poll_exit_locked under one
 * mutex, so no other thread can reap the child through this object between the check and the use
 * of its pid. tree_below turns the pids found below a root into pidfds, and all_end_by waits on
 * such pidfds against a single deadline.
 */
#include "commands/runner/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

#include "commands/runner/process_tree.h"

namespace kavel {

pid_t ChildProcess::pid() {
  std::lock_guard lock(mutex_);
  return pid_;
}

std::optional<ChildExit> ChildProcess::poll_exit() {
  std::lock_guard lock(mutex_);
  return poll_exit_locked();
}

// The caller holds mutex_. Once an end is cached, waitpid is not called again, since the pid may
// belong to another process by then.
std::optional<ChildExit> ChildProcess::poll_exit_locked() {
  if (exit_) return exit_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return std::nullopt;
  // A failed waitpid, such as ECHILD, also counts as an end, with no code; otherwise a caller
  // looping until an exit appears would never finish.
  exit_ = rc < 0 ? ChildExit{} : ChildExit{exit_code_of(status)};
  return exit_;
}

// The pidfd is set once at construction, so it is read without the lock:
// a waiter here must not hold up a signal.
void ChildProcess::wait_for_exit(std::chrono::milliseconds at_most) {
  if (!pidfd_) {
    std::this_thread::sleep_for(at_most);
    return;
  }
  pollfd readable{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
  ::poll(&readable, 1, static_cast<int>(at_most.count()));
}

bool ChildProcess::signal(pid_t target, int sig) {
  std::lock_guard lock(mutex_);
  // An unreaped child keeps its pid, and with it its group id, reserved.
  if (poll_exit_locked()) return false;
  // A pidfd stands for one process, so a whole group can only be reached through kill.
  if (target < 0) return ::kill(target, sig) == 0;
  return send_signal(pidfd_, pid_, sig) == 0;
}

bool ChildProcess::signal_group_even_if_reaped(pid_t target, int sig) {
  if (target < 0) return ::kill(target, sig) == 0;
  return signal(target, sig);
}

bool Descendant::signal(int sig) const {
  return pidfd && ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) == 0;
}

RunTree ChildProcess::tree() {
  std::lock_guard lock(mutex_);
  // An unreaped child keeps its pid ours, and with it the tree below it.
  if (poll_exit_locked()) return {};
  return tree_below(pid_, ::getpgid(pid_));
}

RunTree tree_below(pid_t root, pid_t group) {
  const std::vector<pid_t> below = descendants_of(root);
  const std::set<pid_t> family(below.begin(), below.end());
  RunTree found;
  for (const pid_t pid : below) {
    const bool member = ::getpgid(pid) == group;
    // The pidfd is opened before the parent is read: in the other order the pid could change hands
    // between the two. With root 100 and 101 and 102 below it, 102 is kept while its parent is
    // 101, but dropped if its parent is now 1.
    UniqueFd fd = open_pidfd(pid);
    // Still the process that was read: its parent is still of the family.
    const pid_t parent = parent_of(pid);
    if (fd && (parent == root || family.count(parent) != 0))
      (member ? found.members : found.detached).push_back({pid, std::move(fd)});
  }
  return found;
}

bool all_end_by(const std::vector<int>& pidfds, std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> waiting;
  for (const int fd : pidfds) {
    // poll ignores negative descriptors, so the full time is waited out instead.
    if (fd < 0) return std::this_thread::sleep_until(deadline), false;
    waiting.push_back({.fd = fd, .events = POLLIN, .revents = 0});
  }
  while (!waiting.empty()) {
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      std::this_thread::sleep_until(deadline);
      return false;
    }
    std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
  }
  return true;
}

pid_t signal_target(pid_t pid) {
  pid_t group = ::getpgid(pid);
  // Child 500 leading group 500 gives -500; a child still in our own group gives its plain pid, or
  // the signal would hit this process too.
  if (group > 0 && group != ::getpgrp()) return -group;
  return pid;
}

UniqueFd open_pidfd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

int send_signal(const UniqueFd& pidfd, pid_t pid, int sig) {
  if (pidfd) return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0));
  return ::kill(pid, sig);
}

}  // namespace kavel
