#include "commands/files/list_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <glib.h>

#include "commands/files/files.h"
#include "commands/files/name_text.h"
#include "commands/files/project_paths.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel::files {

namespace {

constexpr size_t kMaxEntries = 500;

std::string unicode_lower(const std::string& text) {
  std::unique_ptr<gchar, decltype(&g_free)> lower(
      g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
  return lower ? std::string(lower.get()) : text;
}

// Whether the entry, links followed, is a folder inside the root.
bool is_directory_inside(const std::string& path, const std::string& root, bool is_link,
                         const struct stat& own) {
  if (!is_link) return S_ISDIR(own.st_mode);  // the listed folder is canonical already
  std::string target;
  try {
    target = canonicalize(path);
  } catch (const AppError&) {
    return false;  // dangling, looping or unreadable link
  }
  struct stat st {};
  return is_inside_root(target, root) && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct SortedEntry {
  std::string lower_name;
  FileTreeEntry entry;
};

// std::string compares bytes as unsigned, which is the order wanted here.
bool sorts_before(const FileTreeEntry& a, const std::string& a_lower, const FileTreeEntry& b,
                  const std::string& b_lower) {
  if (a.is_directory != b.is_directory) return a.is_directory;
  if (a_lower != b_lower) return a_lower < b_lower;
  return a.name < b.name;
}

}  // namespace

bool entry_order(const FileTreeEntry& a, const FileTreeEntry& b) {
  return sorts_before(a, unicode_lower(a.name), b, unicode_lower(b.name));
}

std::vector<FileTreeEntry> list_directory(const std::string& root_path,
                                          const std::optional<std::string>& relative_path) {
  const std::string request = relative_path.value_or("");
  const ResolvedPath folder =
      resolve_in_root(root_path, request, "requested directory is outside the project root");

  Fd dir_fd;
  if (const int error =
          try_open_beneath(folder.root.fd.get(), folder.below, O_RDONLY | O_DIRECTORY, dir_fd)) {
    if (error == ENOTDIR) throw AppError::other("requested path is not a directory");
    throw AppError::io(error);
  }

  Dir dir(::fdopendir(dir_fd.get()));
  if (!dir) throw AppError::io(errno);
  const int fd = dir_fd.release();

  std::vector<SortedEntry> entries;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string raw_name = item->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    struct stat own {};
    if (::fstatat(fd, raw_name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool is_link = S_ISLNK(own.st_mode);
    const std::string path = join_path(folder.canonical, raw_name);
    const bool is_dir = is_directory_inside(path, folder.root.canonical, is_link, own);
    if (is_dir && is_excluded_directory(raw_name)) continue;

    FileTreeEntry entry;
    entry.name = utf8_lossy(raw_name);
    // The request is in the page's text form already.
    entry.relative_path = join_path(request, name_to_text(raw_name));
    entry.absolute_path = name_to_text(path);
    entry.is_directory = is_dir;
    entry.is_symlink = is_link;
    entries.push_back({unicode_lower(entry.name), std::move(entry)});
  }

  std::stable_sort(entries.begin(), entries.end(), [](const SortedEntry& a, const SortedEntry& b) {
    return sorts_before(a.entry, a.lower_name, b.entry, b.lower_name);
  });
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);

  std::vector<FileTreeEntry> result;
  result.reserve(entries.size());
  for (auto& e : entries) result.push_back(std::move(e.entry));
  return result;
}

}  // namespace kavel::files
