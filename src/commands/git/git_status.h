#pragma once
// The git state of a project folder for the page: branch, origin, uncommitted
// changes, last commit, distance to the upstream branch, stash, diff summary.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace kavel {

// Runs git -C folder <args> and gives its standard output (invalid UTF-8
// replaced), unchanged; nothing when git cannot start or exits non-zero.
// Every run turns the repository's fsmonitor hook off: a folder the user only
// registered must not get to start a program of its choosing.
std::optional<std::string> git_output(const std::filesystem::path& folder,
                                      const std::vector<std::string>& args);

// git_output with white space removed at both ends.
std::optional<std::string> git(const std::filesystem::path& folder,
                               const std::vector<std::string>& args);

// The folder's git state; never fails. A folder without ".git" gives the
// empty record and starts no process.
GitStatus get_git_status(const std::string& path);

// "git diff --stat HEAD", trimmed; the empty text when git cannot run or fails.
std::string get_git_diff_summary(const std::string& path);

}  // namespace kavel
