/*
 * Runs add_command_ports over a table of command lines, each paired with the exact list of ports
 * it must append. The cases cover the flag forms, quoted commands, several lines in one text, and
 * texts that must yield nothing.
 */
#include "commands/analyzer/server_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavel::analyzer {
namespace {

struct CommandCase {
  std::string command;
  std::vector<uint16_t> ports;
};

// GoogleTest finds this by argument type and prints the command for a failing case, rather than
// the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.command; }

class CommandPorts : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandPorts, NamesTheServersPort) {
  std::vector<uint16_t> ports;
  // The list starts empty, so the comparison checks order and count as well as values: the
  // two-line case must give 8823 before 8829.
  add_command_ports(GetParam().command, ports);
  EXPECT_EQ(ports, GetParam().ports);
}

// The last case, "port 8000", shows that a bare word is no flag: without the dashes its number is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandPorts,
    ::testing::Values(
        CommandCase{"vite --port 5833", {5833}}, CommandCase{"vite --port=5834 --host", {5834}},
        CommandCase{"next dev -p 4000", {4000}}, CommandCase{"cross-env PORT=4100 node server.js", {4100}},
        CommandCase{"python manage.py runserver 8823", {8823}},
        CommandCase{"python manage.py runserver 0.0.0.0:8824", {8824}},
        CommandCase{"python -m http.server 8825", {8825}},
        CommandCase{"gunicorn app:app --bind 127.0.0.1:8826", {8826}}, CommandCase{"gunicorn app:app -b :8827", {8827}},
        CommandCase{"gunicorn app:app --bind=0.0.0.0:8828", {8828}},
        // A command inside a TOML string and a Procfile line, one per line.
        CommandCase{"dev = \"uvicorn main:app --port 8823\"\nweb: uvicorn main:app --port 8829", {8823, 8829}},
        CommandCase{"\"dev\": \"vite --port '5835'\",", {5835}},
        // No port: a flag without a number, a number too large, port 0, other flags' numbers.
        CommandCase{"vite --port", {}}, CommandCase{"vite --port 99999", {}}, CommandCase{"vite --port 0", {}},
        CommandCase{"pytest -p no:cacheprovider -n 4", {}}, CommandCase{"python manage.py runserver --settings=x", {}},
        CommandCase{"uvicorn main:app --reload", {}}, CommandCase{"port 8000", {}}));

}  // namespace
}  // namespace kavel::analyzer
