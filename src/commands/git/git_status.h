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
// must not get to start a program of its choosing. Every run has a deadline.
class ProjectGit {
 public:
  // Reads the repository's configuration for the drivers it names (`git
  // config` only reads files).
  explicit ProjectGit(const std::filesystem::path& folder);

  // One run of git that went to its end.
  struct Result {
    std::optional<std::string> out;  // standard output (invalid UTF-8 replaced) when it exited with 0
    std::string error;               // otherwise git's error text, without its "fatal: "
  };

  // git <args>. Throws AppError::other naming why git did not run to its end:
  // the guard refused the folder, git could not be started, or it did not
  // finish by its deadline.
  Result run(const std::vector<std::string>& args) const;

  // "git status --porcelain", unchanged. Every repository git can read has
  // one, even one without a commit, so this is where a repository git cannot
  // read says why: throws AppError::other with the reason of `run`, or with
  // git's own words when it refuses the repository (another account's, a
  // corrupt index).
  std::string status_listing() const;

 private:
  std::vector<std::string> prefix_;  // what comes before every command
  std::optional<std::string> refusal_;  // why no git may run on the folder
};

// The folder's git state. A folder without ".git" gives the empty record and
// starts no process. Throws AppError::other naming the reason when git
// cannot read the repository: it refuses it (one owned by another account,
// for instance), the guard refuses it, git cannot be started or does not
// finish in time. Fields git leaves out (no commit, no remote, no upstream)
// stay empty.
GitStatus get_git_status(const std::string& path);

// "git diff --stat HEAD", trimmed; the empty text for a folder without
// ".git" and for a repository without a commit. Throws AppError::other
// naming why, as get_git_status does, when git cannot read the repository.
std::string get_git_diff_summary(const std::string& path);

}  // namespace kavel
