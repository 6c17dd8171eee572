#include "commands/diagnostics/env_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/pattern.h"
#include "common/app_error.h"
#include "common/text.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

const analyzer::Pattern& env_line() {
  static const analyzer::Pattern pattern(R"(^([A-Za-z_][A-Za-z0-9_]*)\s*=)");
  return pattern;
}

void collect_names(std::string_view text, std::vector<std::string>& names, std::set<std::string>& seen) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const auto match = env_line().find(trim_unicode_space(line))) {
      std::string name(match->group);
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
  }
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes a sibling temporary file and renames it over the target, so a failed
// write never leaves a half-written template behind. An existing file keeps
// its permission bits.
void replace_file(const fs::path& target, const std::string& content) {
  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  std::string temp = (target.parent_path() / ".env.example.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw AppError::io(errno);
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = write_all(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw AppError::io(error);
  }
}

}  // namespace

std::string generate_env_example(const std::string& path) {
  const fs::path folder = path;
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const char* file : {".env", ".env.local"}) {
    if (const auto text = analyzer::read(folder / file)) collect_names(*text, names, seen);
  }
  if (names.empty()) throw AppError::other("No .env found or it has no variables");

  std::string text;
  for (const auto& name : names) text += name + "=\n";
  replace_file(folder / ".env.example", text);
  return text;
}

}  // namespace kavel
