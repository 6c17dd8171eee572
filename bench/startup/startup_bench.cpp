// Exec to the two window lines: `dovrin --headless` (no display, a fresh data
// folder each run) against bare_bridge, the bridge alone in a program of its
// own. Median of 15 runs each.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_table.h"

extern char** environ;

namespace {

// One start: from spawn until the second line has been read.
double start_ms(const std::string& program, const std::vector<std::string>& args) {
  bench::ScratchDir home;
  std::vector<std::string> env_text = {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                       "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  // These are pointers into env_text, which therefore must not change before the spawn. The list
  // ends with a null, as posix_spawn requires; argv below is built the same way.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: the pipe becomes its stdout, the read end is
  // closed, and stderr goes to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
    throw std::runtime_error("cannot start " + program);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read returns 0 when the program ends early, and the throw
  // below is reached instead of a hang.
  close(out[1]);
  int lines = 0;
  char buffer[4096];
  while (lines < 2) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error(program + " ended before its two lines");
    // One read may bring both lines or part of one, so newlines are counted, not reads.
    lines += static_cast<int>(std::count(buffer, buffer + n, '\n'));
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The time is already taken, so the shutdown is not in it. Waiting keeps this process from
  // overlapping the next start, and home is destroyed only after it has gone.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  return ms;
}

double median_start_ms(const std::string& program, const std::vector<std::string>& args) {
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) times.push_back(start_ms(program, args));
  std::sort(times.begin(), times.end());
  // Of 15 sorted times this is index 7, with seven on either side, so a single slow start hardly
  // moves the result.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const auto root = bench::build_root();
  const double ours = median_start_ms((root / "dovrin").string(), {"--headless"});
  const double bare = median_start_ms((root / "bench/startup/bare_bridge").string(), {});
  bench::row("dovrin --headless start-up (exec to two lines)", ours, bare, "ms", "bare bridge start");
  return 0;
}
