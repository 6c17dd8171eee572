#pragma once
// The git state of a project folder for the page: branch, origin, uncommitted
// changes, last commit, distance to the upstream branch, stash, diff summary.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace kavel {

// git on a project's folder, the one way the application runs it there,
// always through the guard (git_guard.h): a folder the user only registered
// must not get to start a program of its choosing.
class ProjectGit {
 public:
  // Reads the repository's configuration for the drivers it names (`git
  // config` only reads files).
  explicit ProjectGit(const std::filesystem::path& folder);

  // git <args>: its standard output (invalid UTF-8 replaced), unchanged;
  // nothing when git cannot start or exits non-zero, or when the guard
  // cannot switch off what the folder's configuration names.
  std::optional<std::string> output(const std::vector<std::string>& args) const;

  // output with white space removed at both ends.
  std::optional<std::string> trimmed(const std::vector<std::string>& args) const;

 private:
  std::optional<std::vector<std::string>> prefix_;  // what comes before every command
};

// The folder's git state; never fails. A folder without ".git" gives the
// empty record and starts no process.
GitStatus get_git_status(const std::string& path);

// "git diff --stat HEAD", trimmed; the empty text when git cannot run or fails.
std::string get_git_diff_summary(const std::string& path);

}  // namespace kavel
