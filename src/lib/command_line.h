#pragma once
// What the program's command line asks for: the options the manual page
// lists, each read the one way both programs read them.

#include <string>

namespace kavel {

struct CommandLine {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  bool headless = false;  // --headless
  bool launcher = false;  // --launcher
  std::string problem;    // refuse: what was wrong, as said to the user
};

CommandLine read_command_line(int argc, char** argv);

// The usage text, ended by a line feed.
std::string usage_text();

}  // namespace kavel
