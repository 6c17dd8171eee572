#pragma once
// The program each terminal runs: a shell loop that reads one command line
// at a time from a named pipe and runs it with the terminal as its
// terminal. It prints nothing itself, so the screen holds only what the
// commands print; answers come back through files in its folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop_bench {

class ShellDriver {
 public:
  explicit ShellDriver(std::filesystem::path folder);
  // What a terminal is told to run.
  std::vector<std::string> argv() const { return {"/bin/sh", script_.string()}; }
  // Hands the loop one line; false when it does not take it within `seconds`.
  bool run(const std::string& line, double seconds = 60) const;
  // The contents of the answer file `name` once a command has written it,
  // or nothing after `seconds`. The file is removed when read.
  std::optional<std::string> answer(const std::string& name, double seconds) const;
  std::filesystem::path file(const std::string& name) const { return folder_ / name; }

 private:
  std::filesystem::path folder_, script_, pipe_;
};

}  // namespace desktop_bench
