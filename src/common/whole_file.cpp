/*
 * Writes new content to a temporary file and renames it over the target, carrying the first error
 * through the steps so that later ones are skipped while closing and cleaning up still happen.
 */
#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kavel {

namespace {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than asked; the rest goes in the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int replace_file_whole(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> wanted) {
  struct stat existing {};
  const mode_t mode = wanted                                         ? *wanted
                      : ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                 : 0644;
  // Beside the target because a rename cannot cross file systems.
  std::string temp = target.string() + ".dovrin-tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // `mkostemp` creates the file as 0600, and `fchmod` is not narrowed by the umask.
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = write_all(fd, bytes);
  // Must come before the rename, or a power cut could leave the new name on content that never
  // reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace kavel
