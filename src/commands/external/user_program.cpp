#include "commands/external/user_program.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "commands/runner/child_process.h"

namespace kavel {

namespace {

// The wait status of a child that has ended, without waiting for one that
// has not.
std::optional<int> ended(pid_t pid) {
  int status = 0;
  pid_t done;
  do done = ::waitpid(pid, &status, WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done == pid) return status;
  if (done < 0) return 0;  // not ours to reap any more
  return std::nullopt;
}

void reap_when_it_ends(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the child stays a zombie until we exit, which is harmless.
  }
}

}  // namespace

std::optional<int> start_for_user(const SpawnOptions& options, std::chrono::milliseconds window) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point due = Clock::now() + window;
  const Spawned child = spawn(options);
  const UniqueFd pidfd = open_pidfd(child.pid);
  for (;;) {
    if (const auto status = ended(child.pid)) return status;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0) break;
    // The pidfd turns readable at the end; without one the end is looked
    // for now and then.
    pollfd end{pidfd.get(), POLLIN, 0};
    if (pidfd) ::poll(&end, 1, static_cast<int>(left));
    else std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 50)));
  }
  reap_when_it_ends(child.pid);
  return std::nullopt;
}

}  // namespace kavel
