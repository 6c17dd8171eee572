/*
 * Turns the text files under /proc for one pid into numbers, reading them afresh on each call and
 * keeping no state between calls. Thread totals come from walking the task directory, process time
 * from the stat file, and both memory figures from one helper that sums labelled status lines. A
 * file that cannot be opened adds 0 to the result.
 */
#include "process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace desktop_bench {

namespace fs = std::filesystem;

ThreadTotals thread_totals(pid_t pid) {
  ThreadTotals totals;
  std::error_code ec;
  // With the error code passed, a missing directory gives an empty walk instead of an exception.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t run_ns = 0;
    if (schedstat >> run_ns) totals.cpu_ns += run_ns;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) totals.sleeps += std::stoull(line.substr(24));
  }
  return totals;
}

double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  // Skipping the parenthesis and the space after it makes the first word field 3. Fields 14 and 15
  // count clock ticks: at 100 a second, 250 and 50 give 3.0 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

namespace {

// The sum of the kB figures of the named /proc/PID/status lines, in MiB.
double status_mib(pid_t pid, std::initializer_list<std::string_view> names) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  uint64_t kb = 0;
  for (std::string line; std::getline(status, line);)
    for (std::string_view name : names)
      if (line.rfind(name, 0) == 0) kb += std::stoull(line.substr(name.size()));
  return double(kb) / 1024.0;
}

}  // namespace

double resident_mib(pid_t pid) { return status_mib(pid, {"VmRSS:"}); }

double private_mib(pid_t pid) { return status_mib(pid, {"RssAnon:", "RssShmem:"}); }

}  // namespace desktop_bench
