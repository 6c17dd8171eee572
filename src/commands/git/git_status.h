#pragma once
// The git state of a project folder for the page: branch, origin, uncommitted
// changes, last commit, distance to the upstream branch, stash, diff summary.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace kavel {

// git on a project's folder, the one way the application runs it there. The
// repository's own programs are switched off: its fsmonitor hook and every
// filter driver its configuration names (a clean, smudge or process filter
// with a matching .gitattributes line runs while git reads the work tree). A
// folder the user only registered must not get to start a program of its
// choosing. Diffs add --no-ext-diff --no-textconv themselves.
class ProjectGit {
 public:
  // Reads the repository's configuration for its filter drivers (`git
  // config` only reads files).
  explicit ProjectGit(const std::filesystem::path& folder);

  // git <args>: its standard output (invalid UTF-8 replaced), unchanged;
  // nothing when git cannot start or exits non-zero.
  std::optional<std::string> output(const std::vector<std::string>& args) const;

  // output with white space removed at both ends.
  std::optional<std::string> trimmed(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> argv_;  // git and what comes before every command
};

// The folder's git state; never fails. A folder without ".git" gives the
// empty record and starts no process.
GitStatus get_git_status(const std::string& path);

// "git diff --stat HEAD", trimmed; the empty text when git cannot run or fails.
std::string get_git_diff_summary(const std::string& path);

}  // namespace kavel
