#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/files/ai_config_rules.h"
#include "commands/files/name_text.h"
#include "commands/files/files.h"
#include "commands/files/project_paths.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel::files {

namespace {

constexpr int kMaxScanDepth = 8;
constexpr size_t kMaxConfigEntries = 300;

AppError escapes_project() {
  return AppError::other("invalid config path: escapes the project directory");
}

// Appends the recognised files below the folder `name` of `parent_fd`.
// Links are never followed, so the scan stays inside the root and cannot loop.
void collect_ai_config_files(int parent_fd, const std::string& name, const std::string& relative_dir,
                             int depth, std::vector<AiConfigEntry>& entries) {
  if (depth > kMaxScanDepth || entries.size() >= kMaxConfigEntries) return;
  int fd;
  do {
    fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw AppError::io(errno);
  Dir dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    ::close(fd);
    throw AppError::io(error);
  }

  while (entries.size() < kMaxConfigEntries) {
    const dirent* item = ::readdir(dir.get());
    if (!item) break;
    const std::string child = item->d_name;
    if (child == "." || child == "..") continue;
    struct stat own {};
    if (::fstatat(fd, child.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string relative = join_path(relative_dir, child);
    if (S_ISDIR(own.st_mode)) {
      if (!is_excluded_directory(child)) {
        collect_ai_config_files(fd, child, relative, depth + 1, entries);
      }
    } else if (S_ISREG(own.st_mode)) {
      if (auto category = is_ai_config_file(relative)) {
        entries.push_back({utf8_lossy(child), name_to_text(relative), std::move(*category),
                           ai_config_tool(relative)});
      }
    }
  }
}

// Opens the folder `name` below `dir_fd` without following a link.
Fd open_subfolder(int dir_fd, const std::string& name) {
  Fd sub(::openat(dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.valid()) return sub;
  const int error = errno;
  struct stat own {};
  if (::fstatat(dir_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
    throw escapes_project();
  }
  throw AppError::io(error);
}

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
  const ProjectRoot root = open_project_root(root_path);
  std::vector<AiConfigEntry> entries;
  collect_ai_config_files(root.fd.get(), ".", "", 0, entries);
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
  const ProjectRoot root = open_project_root(root_path);

  std::vector<std::string> parents = path_components(relative_path);
  const std::string file_name = parents.back();
  parents.pop_back();
  std::erase(parents, std::string("."));

  // One walk down the parent chain from the root. Existing folders must lie
  // inside the root (a link is resolved and checked); from the first missing
  // one on, everything is created fresh.
  Fd dir = open_beneath(root.fd.get(), "", O_PATH | O_DIRECTORY);
  std::string below;  // where `dir` is, below the canonical root
  size_t existing = 0;
  for (; existing < parents.size(); ++existing) {
    const std::string& name = parents[existing];
    struct stat own {};
    if (::fstatat(dir.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) break;
      throw AppError::io(errno);
    }
    if (S_ISLNK(own.st_mode)) {
      std::string target;
      try {
        target = canonicalize(join_path(join_path(root.canonical, below), name));
      } catch (const AppError&) {
        throw escapes_project();  // dangling: it could only be created through the link
      }
      if (!is_inside_root(target, root.canonical)) throw escapes_project();
      below = path_below_root(target, root.canonical);
      if (const int error = try_open_beneath(root.fd.get(), below, O_PATH | O_DIRECTORY, dir)) {
        if (error == ELOOP) throw escapes_project();  // a link swapped in since the check
        throw AppError::io(error);
      }
    } else if (S_ISDIR(own.st_mode)) {
      dir = open_subfolder(dir.get(), name);
      below = join_path(below, name);
    } else {
      throw AppError::io(ENOTDIR);
    }
  }
  struct stat st {};
  if (existing == parents.size() &&
      ::fstatat(dir.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    throw AppError::other("config file already exists");
  }

  for (size_t i = existing; i < parents.size(); ++i) {
    if (::mkdirat(dir.get(), parents[i].c_str(), 0777) != 0 && errno != EEXIST) {
      throw AppError::io(errno);
    }
    dir = open_subfolder(dir.get(), parents[i]);
  }

  Fd file(::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666));
  if (!file.valid()) {
    if (errno == EEXIST) throw AppError::other("config file already exists");
    throw AppError::io(errno);
  }
  try {
    write_all(file.get(), content);
    if (::close(file.release()) != 0) throw AppError::io(errno);
  } catch (const AppError&) {
    // A half-written file would block the next attempt as "already exists".
    ::unlinkat(dir.get(), file_name.c_str(), 0);
    throw;
  }
}

}  // namespace kavel::files
