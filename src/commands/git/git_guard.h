#pragma once
// The command line that keeps git from starting any program a repository
// names while the application reads a project folder. Hooks, fsmonitor,
// filter drivers, diff drivers, signature checks, pagers, editors and every
// transport (ssh commands, credential helpers, remote helpers, upload-pack
// hooks) are switched off on git's own command line, which wins over every
// configuration file and whatever those include.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

// "git", the guard's settings and "-C <folder>": what comes before every
// command on the folder. Throws AppError::other naming why no git may run
// there: the repository's configuration is, or includes, something other
// than a regular file (a FIFO would hold git's read for ever), names a
// driver the command line cannot switch off (a name holding "="), or cannot
// be read in time.
std::vector<std::string> guarded_git_prefix(const std::filesystem::path& folder);

// The command's arguments with the options it needs to stay guarded: diffs
// without external or text-conversion drivers, and submodules' work trees
// not looked into (their own configuration names drivers of its own).
std::vector<std::string> guarded_arguments(const std::vector<std::string>& args);

// git's error output as a message: trimmed, without the "fatal: " or
// "error: " in front of it.
std::string git_error_text(std::string_view err);

}  // namespace kavel
