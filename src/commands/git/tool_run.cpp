/*
 * Hands tool runs to run_captured, with the working directory as a string, and words the message
 * for one that overran.
 */
#include "commands/git/tool_run.h"

namespace kavel::tools {

ToolOutput run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                    std::chrono::milliseconds deadline) {
  return run_captured(argv, deadline, cwd.string());
}

std::string overran_text(std::string_view what, std::chrono::milliseconds deadline) {
  const auto ms = deadline.count();
  const auto in = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
  // The largest unit that divides the deadline exactly wins, so nothing is rounded: 60000 gives "1
  // minute", 90000 "90 seconds", 1500 "1500 ms", and 0 "0 minutes".
  const std::string span = ms % 60000 == 0 ? in(ms / 60000, "minute")
                           : ms % 1000 == 0 ? in(ms / 1000, "second")
                                            : std::to_string(ms) + " ms";
  return std::string(what) + " did not finish within " + span + " and was stopped";
}

}  // namespace kavel::tools
