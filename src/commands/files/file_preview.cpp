/*
 * Reads files of a project through its ProjectTree, either as a text preview or as raw bytes. Both
 * ways start in open_project_file, which yields an owned descriptor together with the size
 * measured at opening, and go on to read_up_to, which stops at the caller's limit. The preview
 * then drops binary content, turns the rest into text and masks it when asked. The raw read
 * refuses a file over its limit instead of cutting it.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commands/files/files.h"
#include "commands/files/fd.h"
#include "commands/files/path_rules.h"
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

// Opens a regular file inside the root for reading, through the project's
// tree: a link leading out is refused, and a pipe or device is never opened.
OpenFile open_project_file(const std::string& root_path, const std::string& relative_path) {
  const ProjectTree tree = open_project(root_path);
  const std::string below = request_below(relative_path);
  OpenFile file;
  const int fd = tree.open_file(below, &file.size);
  // Saved right after the open, because a later call may overwrite errno before the switch reads
  // it.
  const int error = errno;
  file.fd = Fd(fd);
  if (file.fd.valid()) return file;
  switch (error) {
    case EXDEV: throw AppError::other("requested file is outside the project root");
    case EISDIR:
    case ENODEV: throw AppError::other("requested path is not a file");
    default: throw AppError::io(error);
  }
}

// Reads from the start until end of file or `limit` bytes.
std::string read_up_to(int fd, uint64_t limit, uint64_t reserve) {
  std::string bytes;
  bytes.reserve(std::min(limit, reserve));
  char buffer[65536];
  while (bytes.size() < limit) {
    // The last read is cut to what the limit still allows, so the result never exceeds it: with a
    // limit of 67,108,865, 1024 full buffers leave a final read of 1 byte.
    const size_t want = std::min<uint64_t>(sizeof buffer, limit - bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      // A signal can interrupt the read before any byte arrives; nothing is lost, so it is tried
      // again.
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
    // The inner block closes the descriptor before the conversion and masking below.
    OpenFile file = open_project_file(root_path, relative_path);
    preview.size = file.size;
    bytes = read_up_to(file.fd.get(), kPreviewLimit, file.size);
  }
  // Goes by the size measured at opening: 524,288 bytes is whole, 524,289 is truncated.
  preview.truncated = preview.size > kPreviewLimit;
  // One NUL byte in the part read makes the file binary, and content stays empty while size and
  // truncated are still answered.
  if (bytes.find('\0') != std::string::npos) {
    preview.binary = true;
    return preview;
  }
  // The cut at the limit can split a multi-byte character, so even a UTF-8 file may end ill-formed
  // here.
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
  // Refuses by the measured size first, before anything is read.
  if (file.size > kRawBytesLimit) throw too_large();
  // One byte more than the limit tells a file that grew since it was measured.
  std::string bytes = read_up_to(file.fd.get(), kRawBytesLimit + 1, file.size);
  if (bytes.size() > kRawBytesLimit) throw too_large();
  return bytes;
}

}  // namespace kavel::files
