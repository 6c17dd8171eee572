/*
 * Runs the port choice over a table of number lists, each turned into port records, and compares
 * the outcome with the expected number.
 */
#include "commands/ports/web_port.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

std::vector<ProjectPort> declared(std::initializer_list<uint16_t> numbers) {
  std::vector<ProjectPort> ports;
  for (uint16_t n : numbers) {
    ProjectPort port;
    port.id = n;
    port.port = n;
    ports.push_back(port);
  }
  return ports;
}

TEST(WebPortTest, TheLowestPortThatIsNoDatabaseOrCache) {
  struct Case {
    std::initializer_list<uint16_t> ports;
    int expected;  // -1: none
  } cases[] = {
      {{}, -1},
      {{5432, 6379}, -1},
      {{5432, 6379, 8000}, 8000},
      {{8000, 3306, 5173, 27017}, 5173},
      {{80, 3000}, 80},
  };
  for (const auto& c : cases) {
    auto port = web_port(declared(c.ports));
    // No port becomes -1, which no uint16_t in the table can equal, so one comparison covers both
    // outcomes.
    EXPECT_EQ(port ? int(port->port) : -1, c.expected);
  }
}

}  // namespace
}  // namespace kavel
