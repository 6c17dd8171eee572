/*
 * Turns a path into a descriptor that is known to be a regular file, then drains such a descriptor
 * into memory under a byte limit.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavel {

int open_regular_file(const std::filesystem::path& path, std::uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  int error = 0;
  // The type is asked of the open descriptor, not of the path, so the entry checked is the entry
  // later read.
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  }
  if (error != 0) {
    ::close(fd);
    // `close` may change errno, so the saved error is put back after it.
    errno = error;
    return -1;
  }
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

std::optional<std::string> read_at_most(int fd, std::size_t limit) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return data;
    // Tested before appending, so `data` never outgrows `limit`: with a limit of 4, a read of 5
    // bytes fails and one of 4 passes.
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      errno = EFBIG;
      return std::nullopt;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace kavel
