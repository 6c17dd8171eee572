#pragma once
// Start-up of the program: the database, the managed states, the bridge and
// the main loop.

namespace kavel {

// Runs until SIGINT, SIGTERM, SIGHUP or the desktop's exit, then stops the
// commands it started; the process's exit status.
// `--headless` (or no display): no windows; the two window URLs are printed.
// `--help` and `--version` print and end with 0; anything else the command
// line does not know prints the usage on standard error and ends with 2.
int run(int argc, char** argv);

}  // namespace kavel
