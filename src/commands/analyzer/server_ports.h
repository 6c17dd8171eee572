#pragma once
// The port a server's command line names, for the analysis to prefer over a
// framework's default: a port the project's own files declare is the one
// its server listens on.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavel::analyzer {

// Appends to `ports` each port the command line (or several, one a line)
// names: "--port 5833", "--port=5833", "-p 5833", "PORT=5833 node server.js",
// "manage.py runserver [host:]8823", "-m http.server 8823" and gunicorn's
// "--bind host:8823" / "-b host:8823". Quotes and commas around words are
// dropped, so a command inside a TOML or JSON string counts.
void add_command_ports(std::string_view commands, std::vector<uint16_t>& ports);

}  // namespace kavel::analyzer
