#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "commands/files/files.h"
#include "commands/files/project_paths.h"
#include "commands/files/secret_masking.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel::files {

namespace {

constexpr uint64_t kPreviewLimit = 524'288;      // 512 KiB
constexpr uint64_t kRawBytesLimit = 67'108'864;  // 64 MiB

struct OpenFile {
  Fd fd;
  uint64_t size = 0;
};

// Opens a regular file inside the root for reading. The entry is looked at
// before it is opened, so a pipe or device is never opened.
OpenFile open_project_file(const std::string& root_path, const std::string& relative_path) {
  const ResolvedPath file =
      resolve_in_root(root_path, relative_path, "requested file is outside the project root");
  const auto slash = file.below.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : file.below.substr(0, slash);
  const std::string name = slash == std::string::npos ? file.below : file.below.substr(slash + 1);
  if (name.empty()) throw AppError::other("requested path is not a file");  // the root itself

  const Fd dir = open_beneath(file.root.fd.get(), parent, O_PATH | O_DIRECTORY);
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw AppError::io(errno);
  if (!S_ISREG(st.st_mode)) throw AppError::other("requested path is not a file");

  OpenFile open;
  open.fd = open_beneath(dir.get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (::fstat(open.fd.get(), &st) != 0) throw AppError::io(errno);
  if (!S_ISREG(st.st_mode)) throw AppError::other("requested path is not a file");
  open.size = static_cast<uint64_t>(st.st_size);
  return open;
}

// Reads from the start until end of file or `limit` bytes.
std::string read_up_to(int fd, uint64_t limit, uint64_t reserve) {
  std::string bytes;
  bytes.reserve(std::min(limit, reserve));
  char buffer[65536];
  while (bytes.size() < limit) {
    const size_t want = std::min<uint64_t>(sizeof buffer, limit - bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::io(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

FilePreview read_file_preview(const std::string& root_path, const std::string& relative_path,
                              bool mask) {
  FilePreview preview;
  std::string bytes;
  {
    OpenFile file = open_project_file(root_path, relative_path);
    preview.size = file.size;
    bytes = read_up_to(file.fd.get(), kPreviewLimit, file.size);
  }
  preview.truncated = preview.size > kPreviewLimit;
  if (bytes.find('\0') != std::string::npos) {
    preview.binary = true;
    return preview;
  }
  std::string text = utf8_lossy(bytes);
  if (mask) {
    MaskedText masked = mask_sensitive_values(text);
    text = std::move(masked.text);
    preview.secrets_masked = masked.changed;
  }
  preview.content = std::move(text);
  return preview;
}

FilePreview read_project_file(const std::string& root_path, const std::string& relative_path) {
  return read_file_preview(root_path, relative_path, false);
}

FilePreview read_ai_config_file(const std::string& root_path, const std::string& relative_path) {
  return read_file_preview(root_path, relative_path, true);
}

std::string read_project_file_bytes(const std::string& root_path,
                                    const std::string& relative_path) {
  OpenFile file = open_project_file(root_path, relative_path);
  const auto too_large = [] { return AppError::other("file is too large to preview in the app"); };
  if (file.size > kRawBytesLimit) throw too_large();
  // One byte more than the limit tells a file that grew since it was measured.
  std::string bytes = read_up_to(file.fd.get(), kRawBytesLimit + 1, file.size);
  if (bytes.size() > kRawBytesLimit) throw too_large();
  return bytes;
}

}  // namespace kavel::files
