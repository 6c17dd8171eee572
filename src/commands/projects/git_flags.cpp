#include "commands/projects/git_flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "common/project_tree.h"
#include "common/text.h"
#include "common/utf8.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

// Repository pointer files and configs are small; a larger one is not read.
constexpr off_t kMaxFileBytes = 4 * 1024 * 1024;

// A small regular file read in one go, from inside `tree` (a link leading
// out of it counts as absent). Only regular files are opened, never blocking,
// so a FIFO or device under the name cannot stall a listing.
struct FileRead {
  std::optional<std::string> text;  // when regular, small enough and UTF-8
  int open_errno = 0;               // why there is no entry, 0 when there is one
  bool regular = false;
  struct stat st {};                // of the open file
};

FileRead read_regular(const ProjectTree& tree, std::string_view below) {
  FileRead result;
  const int fd = tree.open_file(below);
  if (fd < 0) {
    // A folder, pipe or device is there, but is not read.
    result.open_errno = errno == EISDIR || errno == ENODEV ? 0 : errno;
    return result;
  }
  struct stat& st = result.st;
  result.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (result.regular && st.st_size <= kMaxFileBytes) {
    // One byte more than the size, so a file that grew is seen as too long.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    do {
      n = ::read(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && n <= st.st_size) {
      text.resize(static_cast<size_t>(n));
      if (is_valid_utf8(text)) result.text = std::move(text);
    }
  }
  ::close(fd);
  return result;
}

fs::path resolve(const fs::path& base, std::string_view text) {
  fs::path p{std::string(text)};
  return p.is_absolute() ? p : base / p;
}

bool declares_remote(std::string_view config) {
  while (!config.empty()) {
    size_t end = config.find('\n');
    std::string_view line = config.substr(0, end);
    config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
    line = trim_start_unicode_space(line);
    constexpr std::string_view header = "[remote ";
    if (line.size() < header.size()) continue;
    bool match = true;
    for (size_t i = 0; i < header.size() && match; ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == header[i];
    }
    if (match) return true;
  }
  return false;
}

// The remote flag of a git directory, given the read of its "config". When
// that is no regular file, a linked worktree's "commondir" names the main
// repository's git directory, whose config counts. `dir` is the git
// directory's path, `tree` the tree it is read from and `below` its place there.
bool remote_of_git_dir(const fs::path& dir, const ProjectTree& tree, const std::string& below,
                       const FileRead& config) {
  if (config.regular) return config.text && declares_remote(*config.text);
  auto common = read_regular(tree, below.empty() ? "commondir" : below + "/commondir");
  if (!common.text) return false;
  // Where git keeps the main repository is git's to say, wherever it is.
  const auto main = ProjectTree::open(resolve(dir, trim_unicode_space(*common.text)));
  if (!main) return false;
  auto main_config = read_regular(*main, "config");
  return main_config.text && declares_remote(*main_config.text);
}

// How the flags were found, for the listing cache: from ".git/config" alone
// (its stat given), from a folder without ".git", or otherwise.
struct Found {
  enum class Kind { other, config, no_git } kind = Kind::other;
  struct stat st {};
};

GitFlags git_flags_found(const fs::path& folder, Found* found) {
  // Every name of the project is looked at inside it: a ".git" whose link
  // leads out of the project is no repository of it.
  const auto tree = ProjectTree::open(folder);
  if (!tree) return {false, false};
  const fs::path entry = folder / ".git";
  // The usual case, an ordinary repository: one open of ".git/config", one
  // read. The other layouts are told apart by why that open failed.
  FileRead config = read_regular(*tree, ".git/config");
  if (config.open_errno == 0) {
    if (found && config.regular) *found = {Found::Kind::config, config.st};
    return {true, remote_of_git_dir(entry, *tree, ".git", config)};
  }
  if (config.open_errno == ENOENT || config.open_errno == EXDEV) {
    const EntryKind git = tree->kind(".git");
    if (git == EntryKind::absent) {
      // The folder's stat comes before the second look, so an entry made
      // after that look changes the stat.
      struct stat dir {};
      if (found && ::fstat(tree->fd(), &dir) == 0 && tree->kind(".git") == EntryKind::absent)
        *found = {Found::Kind::no_git, dir};
      return {false, false};
    }
    if (git == EntryKind::folder) return {true, remote_of_git_dir(entry, *tree, ".git", config)};
    return {git == EntryKind::file, false};
  }
  const EntryKind git = tree->kind(".git");
  const bool dir_or_file = git == EntryKind::folder || git == EntryKind::file;
  if (config.open_errno != ENOTDIR) return {dir_or_file, false};
  // ".git" is not a directory: a worktree's or submodule's "gitdir:" file.
  auto pointer = read_regular(*tree, ".git");
  if (!pointer.text) return {dir_or_file, false};
  std::string_view content = trim_unicode_space(*pointer.text);
  constexpr std::string_view prefix = "gitdir:";
  if (!content.starts_with(prefix)) return {true, false};
  // The repository lives where the file says, as git has it.
  const fs::path dir = resolve(folder, trim_unicode_space(content.substr(prefix.size())));
  const auto git_dir = ProjectTree::open(dir);
  if (!git_dir) return {true, false};
  return {true, remote_of_git_dir(dir, *git_dir, "", read_regular(*git_dir, "config"))};
}

// ---- The listing cache ----

struct Stamp {
  dev_t dev;
  ino_t ino;
  off_t size;
  mode_t mode;
  int64_t mtime_ns;
  int64_t ctime_ns;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
  return {st.st_dev,
          st.st_ino,
          st.st_size,
          st.st_mode,
          int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// A file changed within this time of its read may change again without its
// times moving (they advance in coarse ticks), so it is not kept.
constexpr int64_t kRacyNs = 2'000'000'000;

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

struct GitFlagsCache::Entry {
  Found::Kind kind = Found::Kind::other;
  Stamp stamp{};
  std::string watched;  // the file (or folder) whose stat the entry stands on
  GitFlags flags;
  uint64_t listing = 0;  // the last listing that had this folder
};

GitFlagsCache::GitFlagsCache() = default;
GitFlagsCache::~GitFlagsCache() = default;

std::vector<GitFlags> GitFlagsCache::flags_of(const std::vector<std::string>& folders) {
  std::lock_guard lock(mutex_);
  ++listing_;

  // Each folder's entry, made once: a listing like the last one allocates nothing.
  const size_t n = folders.size();
  std::vector<Entry*> entries(n);
  for (size_t i = 0; i < n; ++i) {
    Entry& entry = entries_[folders[i]];
    entry.listing = listing_;
    entries[i] = &entry;
  }
  // The entries are only read while the looks run (a folder listed twice
  // shares one); what they find is written back afterwards.
  struct Look {
    bool keep = false;
    Found found;
    GitFlags flags;
  };
  std::vector<Look> looks(n);
  const int64_t settled_before = now_ns() - kRacyNs;

  auto one = [&](size_t i) {
    const Entry& old = *entries[i];
    Look& look = looks[i];
    if (old.kind != Found::Kind::other) {
      struct stat st {};
      if (::stat(old.watched.c_str(), &st) == 0 && stamp_of(st) == old.stamp) {
        look.keep = true;
        look.flags = old.flags;
        return;
      }
    }
    look.flags = git_flags_found(folders[i], &look.found);
  };
  auto range = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) one(i);
  };

  // Each look is a system call or a few: spread over a few threads.
  constexpr size_t kPerThread = 128;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::clamp<size_t>((n + kPerThread - 1) / kPerThread, 1, std::min<size_t>(cores, 4));
  std::vector<std::thread> threads;
  const size_t chunk = (n + parts - 1) / parts;
  size_t begin = chunk;
  for (size_t p = 1; p < parts; ++p, begin += chunk) {
    const size_t b = std::min(begin, n), e = std::min(begin + chunk, n);
    try {
      threads.emplace_back(range, b, e);
    } catch (const std::system_error&) {
      range(b, e);  // no thread to be had: done here
    }
  }
  range(0, std::min(chunk, n));
  for (auto& t : threads) t.join();

  std::vector<GitFlags> flags(n);
  for (size_t i = 0; i < n; ++i) {
    Look& look = looks[i];
    flags[i] = look.flags;
    if (look.keep) continue;
    Entry& entry = *entries[i];
    entry.flags = look.flags;
    const Stamp stamp = stamp_of(look.found.st);
    if (look.found.kind != Found::Kind::other && stamp.mtime_ns < settled_before && stamp.ctime_ns < settled_before) {
      if (entry.kind != look.found.kind || entry.watched.empty())
        entry.watched =
            look.found.kind == Found::Kind::config ? (fs::path(folders[i]) / ".git" / "config").string() : folders[i];
      entry.kind = look.found.kind;
      entry.stamp = stamp;
    } else {
      entry.kind = Found::Kind::other;
    }
  }
  // Only the folders of this listing stay.
  if (entries_.size() > n) std::erase_if(entries_, [&](const auto& item) { return item.second.listing != listing_; });
  return flags;
}

GitFlags git_flags(const fs::path& folder) { return git_flags_found(folder, nullptr); }

bool is_git_repository(const fs::path& folder) { return git_flags(folder).repository; }

bool has_git_remote(const fs::path& folder) { return git_flags(folder).remote; }

}  // namespace kavel
