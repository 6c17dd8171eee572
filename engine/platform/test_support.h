// Helpers for tests that change process-wide state (environment, locale,
// limits, log sinks): they run the body in a child process.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

// A folder of its own below the temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  // Writes a file below the folder, making its parent folders.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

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

}  // namespace halvane::testing
