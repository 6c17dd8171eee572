#pragma once
// Two cheap git checks for project listings: they only look at files and
// never start a process, and never fail (an unreadable file gives false).
// Files are opened without blocking and only regular files are read, so a
// FIFO or device planted under a git name cannot stall a listing. The
// folder's own names are read inside it (a ".git" whose link leads out is no
// repository); a "gitdir:" or "commondir" file names where git keeps the
// repository, and only that repository's "config" and "commondir" are read there.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavel {

struct GitFlags {
  bool repository = false;
  bool remote = false;
};

// Both flags at once; an ordinary repository costs one open and one read.
GitFlags git_flags(const std::filesystem::path& folder);

// The flags of many folders, for listings: a folder whose ".git/config" (or,
// without ".git", the folder itself) kept its stat since the last call costs
// one stat; the others are looked at as git_flags does. Files changed within
// the last two seconds are looked at again each time.
class GitFlagsCache {
 public:
  GitFlagsCache();
  ~GitFlagsCache();
  // In the order of `folders`; only these folders stay in the cache.
  std::vector<GitFlags> flags_of(const std::vector<std::string>& folders);

 private:
  struct Entry;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  uint64_t listing_ = 0;  // counts the calls
};

// ".git" exists in the folder as a directory or a file (worktree, submodule).
bool is_git_repository(const std::filesystem::path& folder);

// The repository's config (the main repository's, for a linked worktree)
// has a "[remote ..." section.
bool has_git_remote(const std::filesystem::path& folder);

}  // namespace kavel
