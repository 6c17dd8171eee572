/*
 * Makes one pass over the declared ports, skipping the excluded numbers and keeping the smallest
 * of the rest.
 */
#include "commands/ports/web_port.h"

#include <algorithm>
#include <array>

namespace kavel {

namespace {

constexpr std::array<uint16_t, 4> kDatabasePorts = {5432, 3306, 6379, 27017};

}  // namespace

std::optional<ProjectPort> web_port(const std::vector<ProjectPort>& ports) {
  std::optional<ProjectPort> best;
  for (const ProjectPort& port : ports) {
    if (std::find(kDatabasePorts.begin(), kDatabasePorts.end(), port.port) != kDatabasePorts.end()) continue;
    // Strictly less, so of two equal ports the first stays.
    if (!best || port.port < best->port) best = port;
  }
  return best;
}

}  // namespace kavel
