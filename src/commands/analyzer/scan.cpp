#include "commands/analyzer/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <set>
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

// The real folders already walked, by device and inode: links to folders
// (loops such as "a -> .") would otherwise multiply the walk without end.
using VisitedDirs = std::set<std::pair<dev_t, ino_t>>;

struct Walk {
  std::vector<ScanCandidate>& found;
  const RegisteredPaths& registered;
  VisitedDirs visited;
  // Links to folders, walked after every folder reachable without one, so
  // a folder reachable both ways is listed by its own path.
  std::deque<std::pair<std::filesystem::path, uint32_t>> links;
};

void walk(const std::filesystem::path& dir, uint32_t depth, Walk& w) {
  if (depth == 0 || is_skipped_dir(dir)) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !w.visited.insert({st.st_dev, st.st_ino}).second) return;
  if (is_project_dir(dir)) {
    w.found.push_back(candidate_of(dir, w.registered));
    return;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec)) continue;
    if (it->is_symlink(entry_ec)) {
      w.links.emplace_back(it->path(), depth - 1);
    } else {
      walk(it->path(), depth - 1, w);
    }
  }
}

void walk_all(const std::filesystem::path& base, uint32_t depth, Walk& w) {
  walk(base, depth, w);
  while (!w.links.empty()) {
    auto [link, left] = std::move(w.links.front());
    w.links.pop_front();
    walk(link, left, w);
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
  Walk w{found, registered, {}, {}};
  walk_all(base, max_depth.value_or(kDefaultScanDepth), w);
  std::stable_sort(found.begin(), found.end(),
                   [](const ScanCandidate& a, const ScanCandidate& b) { return a.path < b.path; });
  return found;
}

}  // namespace kavel::analyzer
