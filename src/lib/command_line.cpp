/*
 * Reads the arguments left to right in one pass into a single action and two independent flags,
 * and holds the usage text as one literal.
 */
#include "lib/command_line.h"

#include <string_view>

namespace kavel {

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::help;
    } else if (arg == "--version") {
      // Help wins over the version in either order: --help --version stays at help, and --version
      // --help ends at help.
      if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::version;
    } else if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--launcher") {
      line.launcher = true;
    } else {
      // Overrides even an earlier --help or --version. Returning here makes the problem name the
      // first bad argument, so --foo --bar reports only --foo.
      line.action = CommandLine::Action::refuse;
      line.problem = (arg.starts_with('-') ? "unknown option '" : "unexpected argument '") + std::string(arg) + "'";
      return line;
    }
  }
  return line;
}

std::string usage_text() {
  return "Usage: dovrin [--launcher]\n"
         "       dovrin --headless\n"
         "       dovrin --help | --version\n"
         "\n"
         "A local development project manager for getting back to work quickly.\n"
         "\n"
         "  --launcher   show the launcher, the project search window, of the running\n"
         "               Dovrin (or of this one, when none runs)\n"
         "  --headless   start only the loopback bridge, without windows, and print the\n"
         "               addresses of the two windows' pages\n"
         "  -h, --help   print this help and exit\n"
         "  --version    print the version and exit\n"
         "\n"
         "See dovrin(1).\n";
}

}  // namespace kavel
