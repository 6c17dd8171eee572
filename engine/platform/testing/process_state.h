// Helpers shared by the engine's tests: a body run in a child process (for
// process-wide state: environment, locale, limits, log sinks), scratch
// folders, and the engine's log lines captured in-process.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/testing/scratch_dir.h"

namespace halvane::testing {

struct ChildRun {
  int exit_code = -1;   // the body's result, or -1 when the child died
  std::string out;      // what the child wrote to standard output
  std::string err;      // what the child wrote to standard error
};

// Runs `body` in a forked child with its standard output and error captured.
ChildRun run_in_child(const std::function<int()>& body);

// What a shell command writes to its standard output (empty when it cannot start).
std::string command_output(const std::string& command);

// Sets (or with nullopt unsets) one environment variable in this process.
void set_env(const char* name, std::optional<std::string> value);

// A socket in a folder of its own that accepts what syslog(3) sends, as a log
// daemon's does, and that the engine's system-log sink is pointed at while it
// lives, so that a test does not depend on the machine having a log daemon.
class SystemLogSocket {
 public:
  SystemLogSocket();
  ~SystemLogSocket();
  SystemLogSocket(const SystemLogSocket&) = delete;
  SystemLogSocket& operator=(const SystemLogSocket&) = delete;

 private:
  ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
};

// The engine's log lines, as the system log would store them ("scope: text"),
// while it lives: the system-log sink alone, its writer replaced. Lines may
// come from any thread. The sinks are put back as they were at the end.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // In order.
  std::vector<std::string> lines() const;
  // Whether a line contains `text`.
  bool contains(const std::string& text) const;
  // Whether a line is `line` exactly.
  bool has(const std::string& line) const;
  void clear();

 private:
  log::Sinks saved_;
};

}  // namespace halvane::testing
