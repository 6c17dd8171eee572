#include "commands/analyzer/scan.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/path_name.h"
#include "common/app_error.h"
#include "common/utf8.h"

namespace kavel::analyzer {

namespace {

// Besides the Compose files (kComposeFileNames).
constexpr const char* kProjectMarkers[] = {
    ".git",    "package.json", "Cargo.toml",   "go.mod",     "pyproject.toml", "requirements.txt",
    "Gemfile", "composer.json", "pom.xml",     "build.gradle", "index.html",   "index.htm",
};

constexpr std::string_view kSkippedNames[] = {
    "node_modules", ".git",   "dist",   "build",  ".next",       ".venv",
    "venv",         "target", "vendor", ".cache", "__pycache__", "coverage",
};

using RegisteredPaths = std::unordered_set<std::string>;

bool any_exists(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return exists(dir, n); });
}

bool has_compose_file(const std::filesystem::path& dir) {
  return std::any_of(std::begin(kComposeFileNames), std::end(kComposeFileNames),
                     [&](const char* n) { return exists(dir, n); });
}

std::string hint_of(const std::filesystem::path& dir, bool has_package_json) {
  struct Label {
    const char* label;
    bool applies;
  };
  const Label labels[] = {
      {"Node.js", has_package_json},
      {"Rust", exists(dir, "Cargo.toml")},
      {"Go", exists(dir, "go.mod")},
      {"Python", any_exists(dir, {"pyproject.toml", "requirements.txt"})},
      {"Ruby", exists(dir, "Gemfile")},
      {"PHP", exists(dir, "composer.json")},
      {"Java", any_exists(dir, {"pom.xml", "build.gradle"})},
      {"Docker", has_compose_file(dir)},
      {"Web", !has_package_json && any_exists(dir, {"index.html", "index.htm"})},
  };
  std::string hint;
  for (const Label& l : labels) {
    if (!l.applies) continue;
    if (!hint.empty()) hint += " / ";
    hint += l.label;
  }
  return hint;
}

ScanCandidate candidate_of(const std::filesystem::path& dir, const RegisteredPaths& registered) {
  ScanCandidate c;
  c.path = utf8_lossy(dir.native());
  const auto name = last_component(dir.native());
  if (name && is_valid_utf8(*name)) c.name = *name;
  c.has_git = exists(dir, ".git");
  c.has_package_json = exists(dir, "package.json");
  c.has_docker = has_compose_file(dir) || exists(dir, "Dockerfile");
  c.has_readme = any_exists(dir, {"README.md", "readme.md", "README"});
  c.already_registered = registered.count(c.path) > 0;
  c.hint = hint_of(dir, c.has_package_json);
  return c;
}

void walk(const std::filesystem::path& dir, uint32_t depth, std::vector<ScanCandidate>& found,
          const RegisteredPaths& registered) {
  if (depth == 0 || is_skipped_dir(dir)) return;
  if (is_project_dir(dir)) {
    found.push_back(candidate_of(dir, registered));
    return;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) walk(it->path(), depth - 1, found, registered);
  }
}

RegisteredPaths registered_paths(Db& db) {
  RegisteredPaths paths;
  auto conn = db.lock();
  auto stmt = conn->prepare("SELECT local_path FROM projects");
  while (stmt.step()) paths.insert(stmt.get_text(0));
  return paths;
}

}  // namespace

bool is_project_dir(const std::filesystem::path& dir) {
  return has_compose_file(dir) ||
         std::any_of(std::begin(kProjectMarkers), std::end(kProjectMarkers),
                     [&](const char* marker) { return exists(dir, marker); });
}

bool is_skipped_dir(const std::filesystem::path& dir) {
  const auto name = last_component(dir.native());
  if (!name || !is_valid_utf8(*name)) return false;
  if (name->size() > 1 && name->front() == '.') return true;
  return std::find(std::begin(kSkippedNames), std::end(kSkippedNames), *name) !=
         std::end(kSkippedNames);
}

std::vector<ScanCandidate> scan_directory(Db& db, const std::filesystem::path& base,
                                          std::optional<uint32_t> max_depth) {
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec)) {
    throw AppError::other("Directory does not exist: " + base.string());
  }
  const RegisteredPaths registered = registered_paths(db);
  std::vector<ScanCandidate> found;
  walk(base, max_depth.value_or(kDefaultScanDepth), found, registered);
  std::stable_sort(found.begin(), found.end(),
                   [](const ScanCandidate& a, const ScanCandidate& b) { return a.path < b.path; });
  return found;
}

}  // namespace kavel::analyzer
