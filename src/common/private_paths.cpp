#include "common/private_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavel {

namespace {

// Takes from something of the user's the permissions `mode` does not give;
// it never adds one (a file the user made read-only stays so). Another
// owner's is left alone, and so is one on a file system that keeps no modes.
void narrow(int fd, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
  const mode_t kept = st.st_mode & 07777 & mode;
  if (kept != (st.st_mode & 07777)) ::fchmod(fd, kept);
}

}  // namespace

int make_private_dir(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  bool created = false;
  for (const auto& part : dir.lexically_normal()) {
    if (part.empty()) continue;  // a trailing separator
    prefix /= part;
    if (::mkdir(prefix.c_str(), kPrivateDirMode) == 0) {
      created = true;
      // The umask may have taken bits off the mode asked for.
      if (::chmod(prefix.c_str(), kPrivateDirMode) != 0) return errno;
      continue;
    }
    created = false;
    if (errno != EEXIST) return errno;
  }
  if (created) return 0;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  narrow(fd, kPrivateDirMode);
  ::close(fd);
  return 0;
}

int make_private_file(const std::filesystem::path& file, bool create) {
  if (create) {
    const int made = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_CREAT | O_EXCL, kPrivateFileMode);
    if (made >= 0) {
      // The umask may have taken bits off the mode asked for.
      const int error = ::fchmod(made, kPrivateFileMode) == 0 ? 0 : errno;
      ::close(made);
      return error;
    }
    if (errno != EEXIST) return errno;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return !create && errno == ENOENT ? 0 : errno;
  narrow(fd, kPrivateFileMode);
  ::close(fd);
  return 0;
}

}  // namespace kavel
