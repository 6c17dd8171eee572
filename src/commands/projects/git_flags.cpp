#include "commands/projects/git_flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/text.h"
#include "common/utf8.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

// Repository pointer files and configs are small; a larger one is not read.
constexpr off_t kMaxFileBytes = 4 * 1024 * 1024;

// A small regular file read in one go. O_NONBLOCK so that a FIFO or device
// under the name can never block; only regular files are read.
struct FileRead {
  std::optional<std::string> text;  // when regular, small enough and UTF-8
  int open_errno = 0;               // why the open failed, 0 when it opened
  bool regular = false;
};

FileRead read_regular(const fs::path& path) {
  FileRead result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.open_errno = errno;
    return result;
  }
  struct stat st {};
  result.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (result.regular && st.st_size <= kMaxFileBytes) {
    // One byte more than the size, so a file that grew is seen as too long.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    do {
      n = ::read(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && n <= st.st_size) {
      text.resize(static_cast<size_t>(n));
      if (is_valid_utf8(text)) result.text = std::move(text);
    }
  }
  ::close(fd);
  return result;
}

fs::path resolve(const fs::path& base, std::string_view text) {
  fs::path p{std::string(text)};
  return p.is_absolute() ? p : base / p;
}

bool declares_remote(std::string_view config) {
  while (!config.empty()) {
    size_t end = config.find('\n');
    std::string_view line = config.substr(0, end);
    config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
    line = trim_start_unicode_space(line);
    constexpr std::string_view header = "[remote ";
    if (line.size() < header.size()) continue;
    bool match = true;
    for (size_t i = 0; i < header.size() && match; ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == header[i];
    }
    if (match) return true;
  }
  return false;
}

// The remote flag of a git directory, given the read of its "config". When
// that is no regular file, a linked worktree's "commondir" names the main
// repository's git directory, whose config counts.
bool remote_of_git_dir(const fs::path& dir, const FileRead& config) {
  if (config.regular) return config.text && declares_remote(*config.text);
  auto common = read_regular(dir / "commondir");
  if (!common.text) return false;
  auto main_config = read_regular(resolve(dir, trim_unicode_space(*common.text)) / "config");
  return main_config.text && declares_remote(*main_config.text);
}

bool is_dir_or_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

}  // namespace

GitFlags git_flags(const fs::path& folder) {
  const fs::path entry = folder / ".git";
  // The usual case, an ordinary repository: one open of ".git/config", one
  // read. The other layouts are told apart by why that open failed.
  FileRead config = read_regular(entry / "config");
  if (config.open_errno == 0) return {true, remote_of_git_dir(entry, config)};
  if (config.open_errno == ENOENT) {
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0) return {false, false};
    if (S_ISDIR(st.st_mode)) return {true, remote_of_git_dir(entry, config)};
    return {S_ISREG(st.st_mode), false};
  }
  if (config.open_errno != ENOTDIR) return {is_dir_or_file(entry), false};
  // ".git" is not a directory: a worktree's or submodule's "gitdir:" file.
  auto pointer = read_regular(entry);
  if (!pointer.text) return {is_dir_or_file(entry), false};
  std::string_view content = trim_unicode_space(*pointer.text);
  constexpr std::string_view prefix = "gitdir:";
  if (!content.starts_with(prefix)) return {true, false};
  const fs::path dir = resolve(folder, trim_unicode_space(content.substr(prefix.size())));
  return {true, remote_of_git_dir(dir, read_regular(dir / "config"))};
}

bool is_git_repository(const fs::path& folder) { return git_flags(folder).repository; }

bool has_git_remote(const fs::path& folder) { return git_flags(folder).remote; }

}  // namespace kavel
