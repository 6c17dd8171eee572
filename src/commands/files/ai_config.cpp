/*
 * Lists a project's agent config files and creates new ones, reaching folders through descriptors
 * obtained from a ProjectTree instead of pasting paths onto the root. Listing walks the tree
 * recursively, lets the rules name a category for each regular file, then sorts what was gathered.
 * Creating checks the path first, descends through the parents that exist, makes the remaining
 * ones one at a time, and only then opens the file exclusively. Failures leave as AppError, with
 * errno read before another call can change it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/files/ai_config_rules.h"
#include "commands/files/fd.h"
#include "commands/files/files.h"
#include "commands/files/name_text.h"
#include "commands/files/path_rules.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel::files {

namespace {

// The root is depth 0, so a file below eight nested folders is still found and one below nine is
// not.
constexpr int kMaxScanDepth = 8;
// Counts recognised files, not entries read. The cap applies before sorting, so which files make
// it depends on the order the folders are read in.
constexpr size_t kMaxConfigEntries = 300;

AppError escapes_project() {
  return AppError::other("invalid config path: escapes the project directory");
}

// Appends the recognised files below the folder `relative_dir` of the tree.
// Links are never followed, so the scan cannot loop.
void collect_ai_config_files(const ProjectTree& tree, const std::string& relative_dir, int depth,
                             std::vector<AiConfigEntry>& entries) {
  if (depth > kMaxScanDepth || entries.size() >= kMaxConfigEntries) return;
  Fd folder(tree.open_folder(relative_dir));
  if (!folder.valid()) throw AppError::io(errno);
  Dir dir(::fdopendir(folder.get()));
  if (!dir) throw AppError::io(errno);
  // The stream owns the descriptor once fdopendir succeeds, so folder gives it up to avoid a
  // second close. The number stays usable for fstatat while the stream is open.
  const int fd = folder.release();

  // Tested again on each turn because a recursive call may have filled the list.
  while (entries.size() < kMaxConfigEntries) {
    const dirent* item = ::readdir(dir.get());
    if (!item) break;
    const std::string child = item->d_name;
    if (child == "." || child == "..") continue;
    struct stat own {};
    // An entry that vanished since it was read is skipped. A link is reported as itself, so it
    // matches neither branch below.
    if (::fstatat(fd, child.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string relative = join_path(relative_dir, child);
    if (S_ISDIR(own.st_mode)) {
      if (!is_excluded_directory(child)) collect_ai_config_files(tree, relative, depth + 1, entries);
    } else if (S_ISREG(own.st_mode)) {
      if (auto category = is_ai_config_file(relative)) {
        entries.push_back({utf8_lossy(child), name_to_text(relative), std::move(*category),
                           ai_config_tool(relative)});
      }
    }
  }
}

// The folder `below`, found through the tree, to make entries in.
Fd find_folder(const ProjectTree& tree, const std::string& below) {
  Fd folder(tree.find_folder(below));
  if (folder.valid()) return folder;
  // EXDEV is the tree's answer for a path that leads out of the root.
  if (errno == EXDEV) throw escapes_project();
  throw AppError::io(errno);
}

// Opens the folder `name` of `dir_fd`, just made, without following a link.
Fd open_made_folder(int dir_fd, const std::string& name) {
  // O_PATH is enough for a folder that only serves as the base of further *at calls.
  Fd sub(::openat(dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.valid()) return sub;
  // Kept because the fstatat below may overwrite errno.
  const int error = errno;
  struct stat own {};
  if (::fstatat(dir_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
    throw escapes_project();
  }
  throw AppError::io(error);
}

// A write may take only part of the data, so the loop goes on from the count reached. Empty
// content writes nothing and leaves an empty file.
void write_all(int fd, const std::string& content) {
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io(errno);
    }
    written += static_cast<size_t>(n);
  }
}

}  // namespace

std::vector<AiConfigEntry> list_ai_config_files(const std::string& root_path) {
  const ProjectTree tree = open_project(root_path);
  std::vector<AiConfigEntry> entries;
  collect_ai_config_files(tree, "", 0, entries);
  // Categories sort by their text, and paths within one sort bytewise, so "Beta.md" comes before
  // "alpha.md".
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.category != b.category) return a.category < b.category;
    return a.relative_path < b.relative_path;
  });
  return entries;
}

void create_ai_config_file(const std::string& root_path, const std::string& relative_path,
                           const std::string& content) {
  check_relative_path(relative_path);
  if (!is_ai_config_file(relative_path)) {
    throw AppError::other("unsupported config path: not a recognized agent config file");
  }
  const ProjectTree tree = open_project(root_path);

  std::vector<std::string> parents = path_components(relative_path);
  // A recognised path has a file name, so there is a last component to take.
  const std::string file_name = parents.back();
  parents.pop_back();
  std::erase(parents, std::string("."));

  // The folders of the chain that exist, found through the tree: each lies
  // inside the root (a link among them leads inside, or the path escapes).
  // From the first missing one on, everything is made fresh.
  std::string below;
  // Ends as the number of leading parents already there. For ".claude/agents/a.md" with only
  // ".claude" present it is 1, and below is ".claude".
  size_t existing = 0;
  for (; existing < parents.size(); ++existing) {
    const std::string next = join_path(below, parents[existing]);
    int error = 0;
    const EntryKind kind = tree.kind(next, &error);
    if (kind == EntryKind::folder) {
      below = next;
      continue;
    }
    if (kind != EntryKind::absent) throw AppError::io(ENOTDIR);
    if (error == EXDEV) throw escapes_project();
    if (error != ENOENT) throw AppError::io(error);
    // A link that leads nowhere: it could only be made through the link.
    struct stat own {};
    if (::fstatat(find_folder(tree, below).get(), parents[existing].c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0) {
      throw escapes_project();
    }
    break;
  }
  Fd dir = find_folder(tree, below);
  struct stat st {};
  // With a parent missing, the file cannot exist yet. The name is looked at without opening it, so
  // a dangling link or a pipe counts as taken.
  if (existing == parents.size() &&
      ::fstatat(dir.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    throw AppError::other("config file already exists");
  }

  for (size_t i = existing; i < parents.size(); ++i) {
    // Somebody else may have made the folder since the lookup. Opening it without following links
    // then decides whether it can be used.
    if (::mkdirat(dir.get(), parents[i].c_str(), 0777) != 0 && errno != EEXIST) {
      throw AppError::io(errno);
    }
    // Moving one component at a time keeps each call's path short, however deep the chain is.
    dir = open_made_folder(dir.get(), parents[i]);
  }

  // O_EXCL fails if the name is taken, even by a link, so nothing existing is overwritten.
  Fd file(::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666));
  if (!file.valid()) {
    if (errno == EEXIST) throw AppError::other("config file already exists");
    throw AppError::io(errno);
  }
  try {
    write_all(file.get(), content);
    // Closing can report a late write error. The descriptor is released first so that it is not
    // closed twice.
    if (::close(file.release()) != 0) throw AppError::io(errno);
  } catch (const AppError&) {
    // A half-written file would block the next attempt as "already exists".
    ::unlinkat(dir.get(), file_name.c_str(), 0);
    throw;
  }
}

}  // namespace kavel::files
