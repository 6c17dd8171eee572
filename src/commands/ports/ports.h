#pragma once
// Which local TCP ports are listened on and by whom (read from /proc), and
// ending a process by its pid with a two-step escalation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace kavel {

PortUsage check_port(std::uint16_t port);

// One entry per requested port, in the requested order, from one listing.
// A port held only by processes we may not look into (another user's) is
// in use with its owner unknown: no name, pid or cwd. Throws AppError::io
// when the system's socket tables cannot be read.
std::vector<PortUsage> list_used_ports(const std::vector<std::uint16_t>& ports);

// SIGTERM to the process's group (or the pid alone), SIGKILL 3 s later if
// the pid still exists. Pids below 2 and our own are refused, and so is a
// process we may not signal (another user's).
void kill_process_by_pid(std::int64_t pid);

// The working directory of a process; none when unknown or not ours to read.
std::optional<std::string> process_cwd(std::int64_t pid);

}  // namespace kavel
