#pragma once
// The cheap textual check the page makes before it runs a command that
// looks destructive. It runs nothing and touches no state.

#include <string>

namespace kavel {

// True for a text holding one of the plain patterns ("rm -rf", "sudo ",
// "chmod -R", "chown -R", "docker system prune", "DROP DATABASE", "drop
// database", "> /dev/", "mkfs"), and for their other usual spellings: rm
// given both a recursive and a force option in any form ("-fr", "-r -f",
// "--recursive --force"), and a redirection to a device without a blank.
bool is_dangerous_command(const std::string& command);

}  // namespace kavel
