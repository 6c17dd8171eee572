#pragma once
// Running a developer tool (git, docker, a shell probe) to completion:
// argv only (no shell in between), null device as input, standard output and
// standard error captured, and a deadline after which the tool and every
// process it started are killed.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/runner/subprocess.h"

namespace kavel::tools {

using ToolOutput = Captured;

// Runs argv (argv[0] searched in PATH unless it holds a "/") in `cwd` (empty:
// the application's own) and waits for it, `deadline` at most (then the
// output is marked `overran`). Throws AppError::io with the operating
// system's error when the program cannot be started, a missing program or
// working directory included.
ToolOutput run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
                    std::chrono::milliseconds deadline = kToolDeadline);

// "<what> did not finish within 5 seconds and was stopped".
std::string overran_text(std::string_view what, std::chrono::milliseconds deadline);

}  // namespace kavel::tools
