/*
 * Resolves names beneath a root folder held as an O_PATH descriptor, so a link or ".." in a name
 * cannot lead a read outside it. ProjectTree::open fixes the canonical root; kind, the file opens
 * and the folder opens then go through resolve, which asks openat2 first and falls back to a
 * canonical path opened without links. File reads check the opened descriptor with fstat before
 * taking bytes. ProjectFolder keeps one directory listing and turns to its tree only where the
 * recorded entry type cannot settle the answer. Failures travel as -1 with errno, so descriptors
 * are closed without losing it.
 */
#include "common/project_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "common/regular_file.h"

namespace kavel {

namespace {

// O_NOFOLLOW guards only the last component of a name, so callers pass a single component or ".";
// a longer name could pass through a link on its way.
int retry_open(int dir_fd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// openat2 beneath `dir_fd`; -1 with errno (ENOSYS where the kernel or a
// sandbox does not offer it).
int open_beneath(int dir_fd, const char* name, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  // Besides EINTR, openat2 gives EAGAIN when a rename or mount elsewhere races with a ".." in the
  // name and the kernel cannot vouch for the result; asking again is the expected answer.
  do {
    fd = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return static_cast<int>(fd);
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  return EntryKind::other;
}

// Closes `fd` keeping errno, and answers -1.
int fail_closing(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

// With no "/" find gives npos and substr returns the whole name; "deeper/note" gives "deeper".
std::string_view first_component(std::string_view name) { return name.substr(0, name.find('/')); }

// Opens `below` ("/"-separated, without "..") from `dir_fd` one component at a
// time, refusing to follow a link anywhere (ELOOP, or ENOTDIR for a folder on
// the way). `flags` apply to the last component; O_NOFOLLOW and O_CLOEXEC are
// added. An empty `below` opens `dir_fd` itself. -1 with errno.
int open_without_links(int dir_fd, std::string_view below, int flags) {
  std::vector<std::string> parts;
  // Empty parts and "." are dropped, so "a//./b" gives "a" and "b". The end is capped at the size,
  // and the step past it ends the loop, for an empty `below` too.
  for (std::size_t i = 0; i <= below.size();) {
    const std::size_t end = std::min(below.find('/', i), below.size());
    if (end > i && below.substr(i, end - i) != ".") parts.emplace_back(below.substr(i, end - i));
    i = end + 1;
  }
  if (parts.empty()) return retry_open(dir_fd, ".", flags);
  int at = dir_fd;
  int current = -1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      if (current >= 0) ::close(current);
      errno = EXDEV;
      return -1;
    }
    // Folders on the way need no access rights; O_DIRECTORY makes a link fail.
    const int next = retry_open(at, parts[i].c_str(), i + 1 == parts.size() ? flags : O_PATH | O_DIRECTORY);
    // Kept before the close below, which may overwrite errno. `current` starts at -1 and holds
    // only descriptors opened here, so the caller's `dir_fd` is never closed.
    const int error = errno;
    if (current >= 0) ::close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
    at = current;
  }
  return current;
}

}  // namespace

bool is_inside_root(std::string_view path, std::string_view root) {
  // substr stops at the end of a shorter `path`, which then simply compares unequal.
  if (path.substr(0, root.size()) != root) return false;
  if (path.size() == root.size()) return true;
  // The character after the prefix must be a separator: "/a/bc" has 'c' at index 4, so it is not
  // below "/a/b". A root of "/" already ends in one, and "/anything" has none at index 1.
  return root.ends_with('/') || path[root.size()] == '/';
}

std::optional<std::string> descriptor_path(int fd) {
  char path[PATH_MAX + 1];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, PATH_MAX);
  if (n < 0) return std::nullopt;
  return std::string(path, static_cast<std::size_t>(n));
}

std::optional<ProjectTree> ProjectTree::open(const std::filesystem::path& root, RootRefusal* why) {
  const auto refuse = [why](int error, bool not_a_folder) -> std::optional<ProjectTree> {
    if (why != nullptr) *why = {error, not_a_folder};
    return std::nullopt;
  };
  // c_str() would end at the NUL and open a shorter path than the one given.
  if (root.native().find('\0') != std::string::npos) return refuse(EINVAL, false);
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(root.c_str(), nullptr), &std::free);
  if (!canonical) return refuse(errno, false);
  const int fd = ::open(canonical.get(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The folder flag is set only when the resolved path itself is no folder. A file in the middle
  // of the path already fails in realpath and arrives as a plain ENOTDIR.
  if (fd < 0) return refuse(errno, errno == ENOTDIR);
  return ProjectTree(canonical.get(), fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
ProjectTree::ProjectTree(ProjectTree&& other) noexcept
    : root_(std::move(other.root_)), fd_(std::exchange(other.fd_, -1)) {}

ProjectTree& ProjectTree::operator=(ProjectTree&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    root_ = std::move(other.root_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProjectTree::~ProjectTree() {
  if (fd_ >= 0) ::close(fd_);
}

int ProjectTree::resolve(std::string_view below, int flags) const {
  const std::string name = below.empty() ? "." : std::string(below);
  if (name.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  // O_PATH takes no other open flags.
  if ((flags & O_PATH) == 0) flags |= O_NOCTTY;
  const int fd = open_beneath(fd_, name.c_str(), flags, 0);
  // EXDEV and ENOSYS are the only failures worth a second look; a missing name or a denied folder
  // is final.
  if (fd >= 0 || (errno != EXDEV && errno != ENOSYS)) return fd;
  const int refused = errno;
  // A link whose target is absolute is refused even when it stays inside (as
  // is everything without openat2): the canonical path decides, and that path
  // is then opened without following any link, so a link swapped in since
  // cannot lead out.
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath((root_ + "/" + name).c_str(), nullptr), &std::free);
  if (!canonical) return -1;
  const std::string_view path = canonical.get();
  if (!is_inside_root(path, root_)) {
    errno = EXDEV;
    return -1;
  }
  // The part below the root: with root "/p" and canonical "/p/sub/x" it becomes "sub/x", and for
  // the root itself it is empty and opened as ".".
  std::string_view rest = path.substr(root_.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (refused == EXDEV) {
    // A canonical path holds no links, so meeting one now means the tree changed since realpath;
    // that failure is returned, not worked around.
    const int again = open_beneath(fd_, rest.empty() ? "." : std::string(rest).c_str(), flags, RESOLVE_NO_SYMLINKS);
    if (again >= 0 || errno != ENOSYS) return again;
  }
  return open_without_links(fd_, rest, flags);
}

EntryKind ProjectTree::kind(std::string_view below, int* error) const {
  const int fd = resolve(below, O_PATH);
  struct stat st {};
  const bool seen = fd >= 0 && ::fstat(fd, &st) == 0;
  // errno must be read before the close that follows. It comes from resolve or from fstat,
  // whichever failed.
  if (!seen && error != nullptr) *error = errno;
  if (fd >= 0) ::close(fd);
  return seen ? kind_of(st.st_mode) : EntryKind::absent;
}

int ProjectTree::open_seen_file(std::string_view below, std::uint64_t* size) const {
  // O_NONBLOCK matters when the name has become a pipe since it was looked at: the open returns at
  // once and the type check then rejects it.
  const int fd = resolve(below, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail_closing(fd, errno);
  // Swapped for something else since it was seen.
  if (!S_ISREG(st.st_mode)) return fail_closing(fd, S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

int ProjectTree::open_file(std::string_view below, std::uint64_t* size) const {
  // The entry is looked at before it is opened, so a pipe or a device never is.
  const int path = resolve(below, O_PATH);
  if (path < 0) return -1;
  struct stat st {};
  if (::fstat(path, &st) != 0) return fail_closing(path, errno);
  ::close(path);
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return -1;
  }
  // The name is resolved a second time here, so the type just seen may no longer hold;
  // open_seen_file checks again on the descriptor that will be read.
  return open_seen_file(below, size);
}

namespace {

// Takes over `fd` and closes it whether or not it reads. A size above `limit` skips the read
// altogether; a file that grows after fstat is caught by read_at_most.
std::optional<std::string> read_open_file(int fd, std::uint64_t size, std::size_t limit) {
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  if (size <= limit) text = read_at_most(fd, limit);
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> ProjectTree::read_file(std::string_view below, std::size_t limit) const {
  std::uint64_t size = 0;
  const int fd = open_file(below, &size);
  return read_open_file(fd, size, limit);
}

int ProjectTree::open_folder(std::string_view below) const { return resolve(below, O_RDONLY | O_DIRECTORY); }

int ProjectTree::find_folder(std::string_view below) const { return resolve(below, O_PATH | O_DIRECTORY); }

ProjectFolder::ProjectFolder(const ProjectTree& tree, std::string below) : tree_(&tree), below_(std::move(below)) {
  const int fd = tree.open_folder(below_);
  if (fd < 0) {
    // Gone or leading out: nothing in it. Only a folder that may be searched
    // but not read is asked name by name.
    listed_ = errno != EACCES;
    return;
  }
  // On success the stream owns `fd` and closedir releases it. On failure it is closed here, and
  // `listed_` stays false, so names are asked one by one.
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The type is that of the entry itself, so a link is stored as DT_LNK, whatever it points to.
    types_.emplace(name, entry->d_type);
  }
  ::closedir(stream);
  listed_ = true;
}

std::string ProjectFolder::path_of(std::string_view name) const {
  // With either side empty no separator is added: "" and "x" give "x", "sub" and "" give "sub",
  // and two empties give "", the root.
  if (below_.empty() || name.empty()) return below_.empty() ? std::string(name) : below_;
  std::string path = below_;
  path += '/';
  path += name;
  return path;
}

EntryKind ProjectFolder::kind(std::string_view name) const {
  if (!listed_ || name.empty()) return tree_->kind(path_of(name));
  // Only the first component can be in the listing, so "deeper/note" is looked up as "deeper"; if
  // that is missing, nothing below it can exist and no system call is made.
  const auto it = types_.find(std::string(first_component(name)));
  if (it == types_.end()) return EntryKind::absent;
  const bool deeper = name.find('/') != std::string_view::npos;
  // A link needs resolving to learn its target, and some file systems report DT_UNKNOWN. A regular
  // file or other plain entry cannot have anything below it, so a deeper name there is absent.
  switch (it->second) {
    case DT_LNK:
    case DT_UNKNOWN: return tree_->kind(path_of(name));
    case DT_DIR: return deeper ? tree_->kind(path_of(name)) : EntryKind::folder;
    case DT_REG: return deeper ? EntryKind::absent : EntryKind::file;
    default: return deeper ? EntryKind::absent : EntryKind::other;
  }
}

std::optional<std::string> ProjectFolder::read_file(std::string_view name, std::size_t limit) const {
  const std::string path = path_of(name);
  if (!listed_) return tree_->read_file(path, limit);
  const auto it = types_.find(std::string(first_component(name)));
  if (it == types_.end()) return std::nullopt;
  // The listing has already shown a regular file, so the separate look that open_file takes first
  // is saved.
  if (it->second == DT_REG && name.find('/') == std::string_view::npos) {
    std::uint64_t size = 0;
    const int fd = tree_->open_seen_file(path, &size);
    return read_open_file(fd, size, limit);
  }
  // Pipes, sockets and devices are turned away from the listing alone.
  if (it->second != DT_DIR && it->second != DT_LNK && it->second != DT_UNKNOWN) return std::nullopt;
  return tree_->read_file(path, limit);
}

std::vector<std::string> ProjectFolder::subfolders() const {
  std::vector<std::string> names;
  for (const auto& [name, type] : types_) {
    // Only links and unknown types cost a lookup. A folder that could not be listed has no
    // recorded names and yields an empty result.
    const bool folder =
        type == DT_DIR || ((type == DT_LNK || type == DT_UNKNOWN) && tree_->kind(path_of(name)) == EntryKind::folder);
    if (folder) names.push_back(name);
  }
  // The map has no order of its own; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kavel
