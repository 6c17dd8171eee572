#include "commands/ports/ports.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "commands/ports/listening_sockets.h"
#include "commands/runner/child_process.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel {

namespace {

// `target` is the process's group (negative) or the pid itself. A group is
// signalled only while the pinned process is alive and still in it, so the
// group id cannot have been handed out again.
// Returns 0, or -1 with errno set when the signal was refused.
int signal_pinned(const UniqueFd& pidfd, pid_t pid, pid_t target, int sig) {
  if (target >= 0) return send_signal(pidfd, pid, sig);
  if (send_signal(pidfd, pid, 0) != 0) return -1;
  return ::getpgid(pid) == -target ? ::kill(target, sig) : 0;
}

PortUsage not_in_use(std::uint16_t port) { return PortUsage{port, false, "", std::nullopt, std::nullopt}; }

}  // namespace

PortUsage check_port(std::uint16_t port) { return list_used_ports({port}).front(); }

std::vector<PortUsage> list_used_ports(const std::vector<std::uint16_t>& ports) {
  const std::set<std::uint16_t> wanted(ports.begin(), ports.end());
  std::multimap<std::uint16_t, std::uint64_t> inodes_by_port;  // in the tables' order
  std::set<std::uint64_t> inodes;
  for (const ListeningSocket& socket : listening_tcp_sockets()) {
    if (!wanted.count(socket.port)) continue;
    inodes_by_port.emplace(socket.port, socket.inode);
    inodes.insert(socket.inode);
  }
  const auto holders = socket_holders(inodes);

  std::vector<PortUsage> result;
  result.reserve(ports.size());
  for (std::uint16_t port : ports) {
    auto [first, last] = inodes_by_port.equal_range(port);
    if (first == last) {
      result.push_back(not_in_use(port));
      continue;
    }
    // The first socket whose holder we can see names the port's owner.
    PortUsage usage{port, true, "", std::nullopt, std::nullopt};
    for (auto it = first; it != last; ++it) {
      auto holder = holders.find(it->second);
      if (holder == holders.end()) continue;
      usage = PortUsage{port, true, utf8_lossy(holder->second.name), holder->second.pid, process_cwd(holder->second.pid)};
      break;
    }
    result.push_back(std::move(usage));
  }
  return result;
}

std::optional<std::string> process_cwd(std::int64_t pid) {
  std::error_code error;
  auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
  if (error) return std::nullopt;
  return utf8_lossy(cwd.string());
}

void kill_process_by_pid(std::int64_t pid) {
  if (pid < 2 || pid == ::getpid())
    throw AppError::other("Refusing to kill protected pid " + std::to_string(pid));
  // No process can have a pid beyond the 32-bit range; never truncate one.
  if (pid > INT_MAX) return;
  const pid_t target_pid = static_cast<pid_t>(pid);

  // The pidfd pins this very process: after it ends, a new process that is
  // given the same pid is not reached through it.
  UniqueFd pidfd = open_pidfd(target_pid);
  if (!pidfd) {
    if (errno == ESRCH) return;
    throw AppError::io(errno);
  }
  const pid_t target = signal_target(target_pid);
  if (signal_pinned(pidfd, target_pid, target, SIGTERM) != 0 && errno == EPERM)
    throw AppError::other("Not permitted to stop pid " + std::to_string(pid) + ": it belongs to another user");
  try {
    std::thread([pidfd = std::move(pidfd), target_pid, target] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      if (send_signal(pidfd, target_pid, 0) == 0) signal_pinned(pidfd, target_pid, target, SIGKILL);
    }).detach();
  } catch (const std::system_error&) {
    // Without the probe the SIGTERM alone has to do.
  }
}

}  // namespace kavel
