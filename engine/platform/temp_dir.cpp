/*
 * Creates a private folder and later deletes it with all its contents. Creation keeps descriptors
 * for both the parent and the folder, and deletion works by name relative to the open parent. The
 * tree is removed depth first, each level opened relative to the one above, so a link met on the
 * way is unlinked and never entered.
 */
#include "platform/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/os_dirs.h"

namespace halvane::os {
namespace {

Error error_from_errno(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case ENOMEM:
      return Error::SystemResources;
    default:
      return Error::Unexpected;
  }
}

}  // namespace

Status remove_tree_at(int parent_fd, const char* name) {
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder (a file or a link): remove the entry itself.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (unlinkat(parent_fd, name, 0) == 0) return {};
    }
    return error_from_errno(errno);
  }
  // On success the stream owns fd, so closedir closes it; only the failure path closes it
  // directly.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int saved = errno;
    close(fd);
    return error_from_errno(saved);
  }
  Status status;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not report entry types, so the entry is examined itself, without
    // following a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    Status removed;
    if (is_dir) {
      removed = remove_tree_at(fd, entry->d_name);
    } else if (unlinkat(fd, entry->d_name, 0) != 0) {
      removed = error_from_errno(errno);
    }
    // The first failure is kept, and the remaining entries are still deleted.
    if (!removed && status.ok()) status = removed;
  }
  closedir(dir);
  // Removing a folder that still has entries would fail too and hide the first reason.
  if (!status) return status;
  if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return error_from_errno(errno);
  return {};
}

Result<TempDir> TempDir::create() {
  TempDir dir;
  dir.parent_path = temp_folder();
  std::string pattern = dir.parent_path + "/halvane-XXXXXX";
  if (!mkdtemp(pattern.data())) return error_from_errno(errno);
  // mkdtemp has filled in the X's in place; the extra 1 skips the slash, so "/tmp/halvane-Ab12Cd"
  // gives "halvane-Ab12Cd".
  dir.name = pattern.substr(dir.parent_path.size() + 1);
  dir.parent_fd = open(dir.parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dir.dir_fd = dir.parent_fd < 0 ? -1 : openat(dir.parent_fd, dir.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.dir_fd < 0) {
    // The cleanup calls below may overwrite errno.
    int saved = errno;
    rmdir(pattern.c_str());
    if (dir.parent_fd >= 0) close(dir.parent_fd);
    return error_from_errno(saved);
  }
  return dir;
}

// Both descriptors end at -1, so a second call does nothing.
void TempDir::deinit() {
  if (dir_fd >= 0) close(dir_fd);
  dir_fd = -1;
  if (parent_fd < 0) return;
  if (Status removed = remove_tree_at(parent_fd, name.c_str()); !removed) {
    log::err("tempdir", "error deleting temp dir err=error.%s", error_name(removed.error()));
  }
  // This record opened the parent itself, so it closes it too.
  close(parent_fd);
  parent_fd = -1;
}

}  // namespace halvane::os
