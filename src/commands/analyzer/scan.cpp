#include "commands/analyzer/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/path_name.h"
#include "common/app_error.h"
#include "common/home_path.h"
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

// What a scan looks at in a folder: the names that exist in it (links
// followed, as a stat would see them) and the folders it holds. One listing
// of the folder answers all of it, where a stat per name would cost a
// system call each.
struct ScanFolder {
  std::unordered_set<std::string> names;  // those of kLookedFor that exist
  std::vector<std::pair<std::string, bool>> subfolders;  // name, reached through a link

  bool has(std::string_view name) const { return names.count(std::string(name)) > 0; }
  bool has_any(std::initializer_list<const char*> list) const {
    return std::any_of(list.begin(), list.end(), [&](const char* n) { return has(n); });
  }
  bool has_compose_file() const {
    return std::any_of(std::begin(kComposeFileNames), std::end(kComposeFileNames), [&](const char* n) { return has(n); });
  }
  bool is_project() const {
    return has_compose_file() ||
           std::any_of(std::begin(kProjectMarkers), std::end(kProjectMarkers), [&](const char* n) { return has(n); });
  }
};

bool looked_for(std::string_view name) {
  static const std::unordered_set<std::string_view> names = [] {
    std::unordered_set<std::string_view> all(std::begin(kProjectMarkers), std::end(kProjectMarkers));
    all.insert(std::begin(kComposeFileNames), std::end(kComposeFileNames));
    all.insert({"Dockerfile", "README.md", "readme.md", "README"});
    return all;
  }();
  return names.count(name) > 0;
}

// The folder as a stat per name sees it: for a folder that can be searched
// but not listed.
ScanFolder folder_by_stat(const std::filesystem::path& dir) {
  ScanFolder folder;
  auto look = [&](const char* name) {
    struct stat st {};
    if (::stat((dir / name).c_str(), &st) == 0) folder.names.insert(name);
  };
  for (const char* name : kProjectMarkers) look(name);
  for (const char* name : kComposeFileNames) look(name);
  for (const char* name : {"Dockerfile", "README.md", "readme.md", "README"}) look(name);
  return folder;
}

// Lists the open folder `fd` (and closes it).
ScanFolder list_folder(int fd) {
  ScanFolder folder;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return folder;
  }
  auto stat_at = [&](const char* name, int flags, struct stat& st) {
    return ::fstatat(::dirfd(stream), name, &st, flags) == 0;
  };
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (!stat_at(entry->d_name, AT_SYMLINK_NOFOLLOW, st)) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    // A link counts for what it leads to, and only when that exists.
    const bool link_target = type == DT_LNK && stat_at(entry->d_name, 0, st);
    if (looked_for(name) && (type != DT_LNK || link_target)) folder.names.emplace(name);
    if (type == DT_DIR) folder.subfolders.emplace_back(name, false);
    if (link_target && S_ISDIR(st.st_mode)) folder.subfolders.emplace_back(name, true);
  }
  ::closedir(stream);
  return folder;
}

std::string hint_of(const ScanFolder& folder) {
  const bool has_package_json = folder.has("package.json");
  struct Label {
    const char* label;
    bool applies;
  };
  const Label labels[] = {
      {"Node.js", has_package_json},
      {"Rust", folder.has("Cargo.toml")},
      {"Go", folder.has("go.mod")},
      {"Python", folder.has_any({"pyproject.toml", "requirements.txt"})},
      {"Ruby", folder.has("Gemfile")},
      {"PHP", folder.has("composer.json")},
      {"Java", folder.has_any({"pom.xml", "build.gradle"})},
      {"Docker", folder.has_compose_file()},
      {"Web", !has_package_json && folder.has_any({"index.html", "index.htm"})},
  };
  std::string hint;
  for (const Label& l : labels) {
    if (!l.applies) continue;
    if (!hint.empty()) hint += " / ";
    hint += l.label;
  }
  return hint;
}

ScanCandidate candidate_of(const std::filesystem::path& dir, const ScanFolder& folder, const RegisteredPaths& registered) {
  ScanCandidate c;
  c.path = utf8_lossy(dir.native());
  // Shown as it reads with replacement characters; registered it would be a
  // path that does not exist.
  c.path_not_utf8 = !is_valid_utf8(dir.native());
  if (const auto name = last_component(dir.native())) c.name = utf8_lossy(*name);
  c.has_git = folder.has(".git");
  c.has_package_json = folder.has("package.json");
  c.has_docker = folder.has_compose_file() || folder.has("Dockerfile");
  c.has_readme = folder.has_any({"README.md", "readme.md", "README"});
  c.already_registered = !c.path_not_utf8 && registered.count(c.path) > 0;
  c.hint = hint_of(folder);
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
  // The folder is listed once, and let go before the walk goes deeper.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  const bool seen = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(dir.c_str(), &st) == 0;
  if (!seen || !w.visited.insert({st.st_dev, st.st_ino}).second) {
    if (fd >= 0) ::close(fd);
    return;
  }
  const ScanFolder folder = fd >= 0 ? list_folder(fd) : folder_by_stat(dir);
  if (folder.is_project()) {
    w.found.push_back(candidate_of(dir, folder, w.registered));
    return;
  }
  for (const auto& [name, through_link] : folder.subfolders) {
    if (through_link) {
      w.links.emplace_back(dir / name, depth - 1);
    } else {
      walk(dir / name, depth - 1, w);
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

bool is_project_dir(const Folder& dir) {
  auto there = [&](const char* name) { return exists(dir, name); };
  return std::any_of(std::begin(kComposeFileNames), std::end(kComposeFileNames), there) ||
         std::any_of(std::begin(kProjectMarkers), std::end(kProjectMarkers), there);
}

bool is_skipped_name(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  if (name.size() > 1 && name.front() == '.') return true;
  return std::find(std::begin(kSkippedNames), std::end(kSkippedNames), name) != std::end(kSkippedNames);
}

bool is_skipped_dir(const std::filesystem::path& dir) {
  const auto name = last_component(dir.native());
  return name && is_skipped_name(*name);
}

std::vector<ScanCandidate> scan_directory(Db& db, const std::filesystem::path& typed_base,
                                          std::optional<uint32_t> max_depth) {
  const std::filesystem::path base = expand_home(typed_base);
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
