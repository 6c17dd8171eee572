#include "commands/diagnostics/env_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/pattern.h"
#include "common/app_error.h"
#include "common/project_tree.h"
#include "common/regular_file.h"
#include "common/text.h"
#include "common/whole_file.h"

namespace kavel {
namespace fs = std::filesystem;
using analyzer::operator/;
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

// The process's file creation mask, read without changing it (umask(2) would
// change it for every thread while it is read back).
mode_t current_umask() {
  std::string status;
  if (const int fd = open_regular_file("/proc/self/status"); fd >= 0) {
    status = read_at_most(fd, 65536).value_or("");
    ::close(fd);
  }
  const std::size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777;
}

}  // namespace

std::string generate_env_example(const std::string& path) {
  // Only files inside the project count: a name whose link leads out is absent.
  const auto tree = ProjectTree::open(path);
  std::vector<std::string> found;
  std::set<std::string> found_seen;
  std::optional<std::string> old_template;
  if (tree) {
    const analyzer::Folder folder(*tree, "");
    for (const char* file : {".env", ".env.local"}) {
      if (const auto text = analyzer::read(folder / file)) collect_names(*text, found, found_seen);
    }
    old_template = analyzer::read(folder / ".env.example");
  }
  if (found.empty()) throw AppError::other("No .env found or it has no variables");
  // Every key of the old template stays, in its order; the environment files add theirs.
  std::vector<std::string> names;
  std::set<std::string> seen;
  if (old_template) collect_names(*old_template, names, seen);
  for (auto& name : found) {
    if (seen.insert(name).second) names.push_back(std::move(name));
  }

  // A template the user made read-only is theirs to keep.
  struct stat st {};
  if (::fstatat(tree->fd(), ".env.example", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & S_IWUSR) == 0) {
    throw AppError::other(".env.example is read-only: make it writable to regenerate it");
  }

  std::string text;
  for (const auto& name : names) text += name + "=\n";
  // Whole or not at all, with an ordinary mode: never one taken from what a
  // link planted under the name leads to.
  const mode_t mode = 0644 & ~current_umask();
  if (const int error = replace_file_whole(fs::path(tree->root()) / ".env.example", text, mode)) {
    throw AppError::io(error);
  }
  return text;
}

}  // namespace kavel
