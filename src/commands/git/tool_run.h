#pragma once
// Running a developer tool (git, docker, a shell probe) to completion:
// argv only (no shell in between), null device as input, standard output and
// standard error captured, no time limit.

#include <filesystem>
#include <string>
#include <vector>

namespace kavel::tools {

struct ToolOutput {
  int status = 0;   // wait status
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes

  // Ended normally with exit status 0.
  bool succeeded() const;
};

// Runs argv (argv[0] searched in PATH unless it holds a "/") in `cwd` (empty:
// the application's own) and waits for it. Throws AppError::io with the
// operating system's error when the program cannot be started, a missing
// program or working directory included.
ToolOutput run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

}  // namespace kavel::tools
