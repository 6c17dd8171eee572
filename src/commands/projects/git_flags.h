#pragma once
// Two cheap git checks for project listings: they only look at files and
// never start a process, and never fail (an unreadable file gives false).

#include <filesystem>

namespace kavel {

// ".git" exists in the folder as a directory or a file (worktree, submodule).
bool is_git_repository(const std::filesystem::path& folder);

// The repository's config (the main repository's, for a linked worktree)
// has a "[remote ..." section.
bool has_git_remote(const std::filesystem::path& folder);

}  // namespace kavel
