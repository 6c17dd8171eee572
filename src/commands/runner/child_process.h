#pragma once
// One started child of a command run, shared by its registry entry, its
// waiter and any stop escalation. Its exit status is cached once reaped, and
// signals are sent only while it is unreaped (under the same lock), so a pid
// or process group id the system has handed out again is never signalled.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/runner/subprocess.h"

namespace kavel {

// A process below a run, held by its pidfd: a signal through it never
// reaches a process that took the pid since.
struct Descendant {
  pid_t pid = -1;
  UniqueFd pidfd;
  // False when nothing was sent (the process has ended).
  bool signal(int sig) const;
};

// The processes below a run's child at one moment.
struct RunTree {
  std::vector<Descendant> members;   // in the child's process group
  std::vector<Descendant> detached;  // outside it (setsid, or a group of their own)
};

struct ChildExit {
  std::optional<int> code;  // none: ended by a signal, or its state could not be read
};

class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  pid_t pid();
  // Reaps the child when it has ended, without blocking; none while it runs.
  std::optional<ChildExit> poll_exit();
  // Returns once the child has ended or `at_most` has passed; without a
  // pidfd it sleeps the whole time. Reaps nothing.
  void wait_for_exit(std::chrono::milliseconds at_most);
  // Sends `sig` to `target` (the negative group id, or the child's own pid)
  // unless the child has already been reaped. False when nothing was sent.
  bool signal(pid_t target, int sig);
  // The same for the escalation after the grace period, except that a group
  // target is signalled even when the child has been reaped: a member that
  // ignored SIGTERM lives on in the group after its leader has gone, and the
  // group's id stays taken while any member lives.
  bool signal_group_even_if_reaped(pid_t target, int sig);
  // The child's descendants, as pidfds taken while the child is unreaped:
  // signals through them never reach a process that took a recycled pid.
  // Empty once the child has been reaped.
  RunTree tree();
  // The child's own pidfd (invalid without pidfds); it turns readable when
  // the child ends.
  int pidfd() const { return pidfd_.get(); }

 private:
  std::optional<ChildExit> poll_exit_locked();

  std::mutex mutex_;
  pid_t pid_;
  UniqueFd pidfd_;
  std::optional<ChildExit> exit_;
};

// Where a signal for `pid` goes: its whole process group (as the negative
// group id) when the group is known and not our own, else the pid alone.
pid_t signal_target(pid_t pid);

// pidfd_open, or an invalid descriptor when the process is gone or the
// system lacks pidfds.
UniqueFd open_pidfd(pid_t pid);

// Signals through the pidfd when there is one, else through kill().
int send_signal(const UniqueFd& pidfd, pid_t pid, int sig);

// The descendants of `root`, split by whether they are in process group `group`.
RunTree tree_below(pid_t root, pid_t group);

// Waits until each of the processes behind `pidfds` has ended or `deadline`
// has come; whether they all ended. An invalid descriptor never ends.
bool all_end_by(const std::vector<int>& pidfds, std::chrono::steady_clock::time_point deadline);

}  // namespace kavel
