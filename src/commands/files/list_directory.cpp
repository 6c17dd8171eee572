#include "commands/files/list_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <glib.h>

#include "commands/files/fd.h"
#include "commands/files/files.h"
#include "commands/files/name_text.h"
#include "commands/files/path_rules.h"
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

AppError outside_the_root() { return AppError::other("requested directory is outside the project root"); }

// The folder `below` of the tree, opened for listing.
Fd open_listed_folder(const ProjectTree& tree, const std::string& below) {
  int error = 0;
  const EntryKind kind = tree.kind(below, &error);
  if (kind == EntryKind::absent) {
    if (error == EXDEV) throw outside_the_root();
    throw AppError::io(error);
  }
  if (kind != EntryKind::folder) throw AppError::other("requested path is not a directory");
  const int fd = tree.open_folder(below);
  if (fd >= 0) return Fd(fd);
  error = errno;
  // EXDEV and ENOTDIR: swapped for something else since it was looked at.
  if (error == EXDEV) throw outside_the_root();
  if (error == ENOTDIR) throw AppError::other("requested path is not a directory");
  throw AppError::io(error);
}

}  // namespace

bool entry_order(const FileTreeEntry& a, const FileTreeEntry& b) {
  return sorts_before(a, unicode_lower(a.name), b, unicode_lower(b.name));
}

std::vector<FileTreeEntry> list_directory(const std::string& root_path,
                                          const std::optional<std::string>& relative_path) {
  const std::string request = relative_path.value_or("");
  const ProjectTree tree = open_project(root_path);
  const std::string below = request_below(request);
  Fd folder_fd = open_listed_folder(tree, below);
  const std::optional<std::string> canonical = descriptor_path(folder_fd.get());
  if (!canonical) throw AppError::io(errno);

  Dir dir(::fdopendir(folder_fd.get()));
  if (!dir) throw AppError::io(errno);
  const int fd = folder_fd.release();

  // The walk ends at the cap: a folder of any size costs at most that many
  // entries, and which ones it shows is the order the folder gives them in.
  std::vector<SortedEntry> entries;
  while (entries.size() < kMaxEntries) {
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) break;
    const std::string raw_name = item->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    struct stat own {};
    if (::fstatat(fd, raw_name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool is_link = S_ISLNK(own.st_mode);
    // A link is a folder when it leads to one inside the root; the folder
    // listed lies inside it, and so does a folder in it.
    const bool is_dir = is_link ? tree.kind(join_path(below, raw_name)) == EntryKind::folder : S_ISDIR(own.st_mode);
    if (is_dir && is_excluded_directory(raw_name)) continue;

    FileTreeEntry entry;
    entry.name = utf8_lossy(raw_name);
    // The request is in the page's text form already.
    entry.relative_path = join_path(request, name_to_text(raw_name));
    entry.absolute_path = name_to_text(join_path(*canonical, raw_name));
    entry.is_directory = is_dir;
    entry.is_symlink = is_link;
    entries.push_back({unicode_lower(entry.name), std::move(entry)});
  }

  std::stable_sort(entries.begin(), entries.end(), [](const SortedEntry& a, const SortedEntry& b) {
    return sorts_before(a.entry, a.lower_name, b.entry, b.lower_name);
  });

  std::vector<FileTreeEntry> result;
  result.reserve(entries.size());
  for (auto& e : entries) result.push_back(std::move(e.entry));
  return result;
}

}  // namespace kavel::files
