/*
 * Times work in this process or in a child program, takes peak memory from the kernel's accounts
 * and prints each result beside its reference. Both medians collect one sample per run, sort them
 * and take the middle. Child samples come from run_child, which throws unless the program exits
 * with 0, so a failed reference never yields a figure. This process's memory is read from
 * /proc/self, a child's from wait4, so the code relies on Linux.
 */
#include "bench_table.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(since_ms(start));
  }
  std::sort(times.begin(), times.end());
  // Needs at least one run. 51 runs give index 25, the exact middle; 4 runs give index 2, the
  // upper of the two middle samples.
  return times[times.size() / 2];
}

ChildRun run_child(const std::vector<std::string>& argv, const std::string& stdin_path,
                   const std::string& stdout_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.empty() ? "/dev/null" : stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The spawned program finds the end of its arguments by this null; the other entries point into
  // argv's strings, which outlive the call.
  args.push_back(nullptr);
  ChildRun result;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 also returns the usage of this one child, which waitpid would not.
  wait4(pid, &status, 0, &usage);
  result.ms = since_ms(start);
  // Linux reports ru_maxrss in KiB: 20480 becomes 20 MiB.
  result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // A child ended by a signal has no exit code, so -1 makes it fail the check below.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (result.exit_code != 0) throw std::runtime_error(argv[0] + " failed");
  return result;
}

double median_child_ms(int runs, const std::vector<std::string>& argv, const std::string& stdin_path,
                       const std::string& stdout_path) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(run_child(argv, stdin_path, stdout_path).ms);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

static double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The field is passed with its colon. "VmRSS:   2048 kB" gives 2048, since stod skips the
    // blanks and stops at the unit, and then 2 MiB.
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0;
}

Measured measure_once(const std::function<void()>& body) {
  // "5" resets the peak resident size to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
  // Read after the peak is reset, so memory held before the call is subtracted from the new peak.
  const double before = status_mib("VmRSS:");
  const auto start = Clock::now();
  body();
  Measured m;
  m.ms = since_ms(start);
  m.peak_growth_mib = status_mib("VmHWM:") - before;
  return m;
}

void row(const std::string& measure, double ours, double reference, const std::string& unit,
         const std::string& reference_name) {
  // Above 1 means ours is the larger figure: 30 against 20 gives 1.50. A reference of zero gives 0
  // instead of a division by zero.
  const double ratio = reference > 0 ? ours / reference : 0;
  std::printf("%-52s ours %10.2f %-3s  %-26s %10.2f %-3s  ratio %6.2f\n", measure.c_str(), ours, unit.c_str(),
              reference_name.c_str(), reference, unit.c_str(), ratio);
  std::fflush(stdout);
  if (const char* file = std::getenv("DOVRIN_BENCH_ROWS")) {
    std::ofstream out(file, std::ios::app);
    char line[512];
    std::snprintf(line, sizeof line, "%s\t%.2f %s\t%s: %.2f %s\t%.2f\n", measure.c_str(), ours, unit.c_str(),
                  reference_name.c_str(), reference, unit.c_str(), ratio);
    out << line;
  }
}

fs::path build_root() {
  // Benchmarks live in <build>/bench/...; the application at <build>/dovrin.
  fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  while (!self.empty() && self.filename() != "bench") self = self.parent_path();
  // From /b/bench/x/prog the loop stops at /b/bench, and the result is /b.
  return self.parent_path();
}

}  // namespace bench
