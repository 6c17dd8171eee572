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
#include "common/whole_file.h"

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
// A failed write never leaves a half-written template behind.
void replace_file(const fs::path& target, const std::string& content) {
  if (int error = replace_file_whole(target, content)) throw AppError::io(error);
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
