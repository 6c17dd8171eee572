#include "commands/ports/ports.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <thread>

#include "commands/runner/child_process.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel {

namespace {

// Lines split at "\n", one "\r" before it removed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> cols;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) cols.push_back(line.substr(start, i - start));
  }
  return cols;
}

template <class T>
std::optional<T> parse_number(std::string_view text, bool allow_minus) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  else if (!allow_minus && !text.empty() && text.front() == '-') return std::nullopt;
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> port_of_column(std::string_view col) {
  std::size_t colon = col.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return parse_number<std::uint16_t>(col.substr(colon + 1), false);
}

std::string lsof_listing(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"lsof"};
  argv.insert(argv.end(), args.begin(), args.end());
  return utf8_lossy(run_captured(argv).out);
}

// `target` is the process's group (negative) or the pid itself. A group is
// signalled only while the pinned process is alive and still in it, so the
// group id cannot have been handed out again.
void signal_pinned(const UniqueFd& pidfd, pid_t pid, pid_t target, int sig) {
  if (target >= 0) {
    send_signal(pidfd, pid, sig);
  } else if (send_signal(pidfd, pid, 0) == 0 && ::getpgid(pid) == -target) {
    ::kill(target, sig);
  }
}

PortUsage not_in_use(std::uint16_t port) { return PortUsage{port, false, "", std::nullopt, std::nullopt}; }

PortUsage in_use(std::uint16_t port, std::string name, std::optional<std::int64_t> pid) {
  std::optional<std::string> cwd = pid ? process_cwd(*pid) : std::nullopt;
  return PortUsage{port, true, std::move(name), pid, std::move(cwd)};
}

}  // namespace

std::optional<std::pair<std::string, std::optional<std::int64_t>>> first_listener(std::string_view listing) {
  auto lines = split_lines(listing);
  if (lines.size() < 2) return std::nullopt;
  auto cols = columns(lines[1]);
  std::string name = cols.empty() ? "" : std::string(cols[0]);
  std::optional<std::int64_t> pid = cols.size() > 1 ? parse_number<std::int64_t>(cols[1], true) : std::nullopt;
  return std::make_pair(std::move(name), pid);
}

std::map<std::uint16_t, Listener> listeners_by_port(std::string_view listing) {
  std::map<std::uint16_t, Listener> table;
  auto lines = split_lines(listing);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto cols = columns(lines[i]);
    if (cols.size() < 2) continue;
    auto pid = parse_number<std::int64_t>(cols[1], true);
    if (!pid) continue;
    std::optional<std::uint16_t> port;
    for (auto col : cols)
      if (auto p = port_of_column(col)) port = p;
    if (!port) continue;
    table.try_emplace(*port, Listener{std::string(cols[0]), *pid});
  }
  return table;
}

PortUsage check_port(std::uint16_t port) {
  auto listener = first_listener(lsof_listing({"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN"}));
  if (!listener) return not_in_use(port);
  return in_use(port, std::move(listener->first), listener->second);
}

std::vector<PortUsage> list_used_ports(const std::vector<std::uint16_t>& ports) {
  auto table = listeners_by_port(lsof_listing({"-nP", "-iTCP", "-sTCP:LISTEN"}));
  std::vector<PortUsage> result;
  result.reserve(ports.size());
  for (std::uint16_t port : ports) {
    auto it = table.find(port);
    result.push_back(it == table.end() ? not_in_use(port) : in_use(port, it->second.process_name, it->second.pid));
  }
  return result;
}

std::optional<std::string> process_cwd(std::int64_t pid) {
  std::string listing;
  try {
    listing = lsof_listing({"-a", "-p", std::to_string(pid), "-d", "cwd", "-Fn"});
  } catch (const AppError&) {
    return std::nullopt;
  }
  for (auto line : split_lines(listing))
    if (line.size() > 1 && line.front() == 'n') return std::string(line.substr(1));
  return std::nullopt;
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
  signal_pinned(pidfd, target_pid, target, SIGTERM);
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
