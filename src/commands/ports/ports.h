#pragma once
// Which local TCP ports are listened on and by whom (through `lsof`), and
// ending a process by its pid with a two-step escalation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/records.h"

namespace kavel {

PortUsage check_port(std::uint16_t port);

// One entry per requested port, in the requested order, from one listing.
std::vector<PortUsage> list_used_ports(const std::vector<std::uint16_t>& ports);

// SIGTERM to the process's group (or the pid alone), SIGKILL 3 s later if
// the pid still exists. Pids below 2 and our own are refused.
void kill_process_by_pid(std::int64_t pid);

// The working directory of a process, through `lsof`; none when unknown.
std::optional<std::string> process_cwd(std::int64_t pid);

// Parsing of `lsof` listings, for the commands above.
struct Listener {
  std::string process_name;
  std::int64_t pid = 0;
};

// The first listener line after the header: name and pid (none when the
// pid column is not a number); none when the listing has no such line.
std::optional<std::pair<std::string, std::optional<std::int64_t>>> first_listener(std::string_view listing);

// port -> its first listener, over every line that has a numeric pid and a port.
std::map<std::uint16_t, Listener> listeners_by_port(std::string_view listing);

}  // namespace kavel
