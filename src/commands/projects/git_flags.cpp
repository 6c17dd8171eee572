#include "commands/projects/git_flags.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/text.h"
#include "common/utf8.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

// The whole file as UTF-8 text, or nothing when unreadable or not UTF-8.
std::optional<std::string> read_utf8(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(content).str();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

fs::path resolve(const fs::path& base, std::string_view text) {
  fs::path p{std::string(text)};
  return p.is_absolute() ? p : base / p;
}

std::optional<fs::path> git_dir(const fs::path& folder) {
  const fs::path entry = folder / ".git";
  std::error_code ec;
  if (fs::is_directory(entry, ec)) return entry;
  auto text = read_utf8(entry);
  if (!text) return std::nullopt;
  std::string_view content = trim_unicode_space(*text);
  constexpr std::string_view prefix = "gitdir:";
  if (!content.starts_with(prefix)) return std::nullopt;
  return resolve(folder, trim_unicode_space(content.substr(prefix.size())));
}

fs::path config_file(const fs::path& dir) {
  std::error_code ec;
  fs::path config = dir / "config";
  if (fs::is_regular_file(config, ec)) return config;
  // A linked worktree points at the main repository's git directory.
  if (auto common = read_utf8(dir / "commondir")) {
    return resolve(dir, trim_unicode_space(*common)) / "config";
  }
  return config;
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

}  // namespace

bool is_git_repository(const fs::path& folder) {
  std::error_code ec;
  auto status = fs::status(folder / ".git", ec);
  if (ec) return false;
  return fs::is_directory(status) || fs::is_regular_file(status);
}

bool has_git_remote(const fs::path& folder) {
  auto dir = git_dir(folder);
  if (!dir) return false;
  auto config = read_utf8(config_file(*dir));
  return config && declares_remote(*config);
}

}  // namespace kavel
