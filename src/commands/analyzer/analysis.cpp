#include "commands/analyzer/analysis.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "commands/analyzer/analyze_dir.h"
#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/path_name.h"
#include "commands/analyzer/pattern.h"
#include "commands/analyzer/readme_description.h"
#include "commands/analyzer/scan.h"
#include "commands/analyzer/text.h"
#include "common/app_error.h"
#include "common/utf8.h"
#include "db/remote_address.h"

namespace kavel::analyzer {

namespace {

constexpr std::string_view kGithubSsh = "git@github.com:";
constexpr std::string_view kGithubHttps = "https://github.com/";

ProjectAnalysis fresh_analysis(const std::filesystem::path& path) {
  ProjectAnalysis a;
  const auto name = last_component(path.native());
  a.name = name && is_valid_utf8(*name) ? std::string(*name) : "unknown";
  a.local_path = path.native();
  return a;
}

std::string_view strip_git_suffixes(std::string_view url) {
  while (url.ends_with(".git")) url.remove_suffix(4);
  return url;
}

std::string remote_url(const Folder& dir) {
  const auto config = read(dir / ".git" / "config");
  if (!config) return "";
  const auto match = url_re().find(*config);
  if (!match) return "";
  const std::string_view url = trim_ascii_space(match->group);
  if (url.starts_with(kGithubSsh)) {
    return std::string(kGithubHttps) + std::string(strip_git_suffixes(url.substr(kGithubSsh.size())));
  }
  return without_user_info(strip_git_suffixes(url));
}

void add_readme(const Folder& dir, ProjectAnalysis& a) {
  for (const char* name : {"README.md", "readme.md", "README"}) {
    if (const auto text = read(dir / name)) {
      a.has_readme = true;
      a.description = readme_description(*text, kDescriptionLength);
      return;
    }
  }
}

// One shell word: plain when it is safe as is, otherwise single-quoted. A
// leading "-" gets "./" so that cd cannot take the folder for an option.
std::string shell_word(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-' || c == '/';
  });
  const std::string prefix = word.starts_with("-") ? "./" : "";
  if (plain) return prefix + std::string(word);
  std::string quoted = "'" + prefix;
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Merges the analysis of the sub-project folder `sub` into `r`.
void merge_subproject(const Folder& sub, ProjectAnalysis& r, std::unordered_set<std::string>& env_keys) {
  // Its folder relative to the project, as text. A backslash is kept: here it
  // is part of a folder name, not a separator.
  const std::string rel = utf8_lossy(sub.below());
  ProjectAnalysis u;
  analyze_dir(sub, u);

  if (r.primary_language.empty()) r.primary_language = u.primary_language;
  if (r.framework.empty()) r.framework = u.framework;
  if (r.package_manager.empty()) r.package_manager = u.package_manager;
  for (const DetectedTech& t : u.tech_stacks) add_tech(r, t.name, t.version, t.category);
  r.ports.insert(r.ports.end(), u.ports.begin(), u.ports.end());
  r.databases.insert(r.databases.end(), u.databases.begin(), u.databases.end());

  const std::string cd = "cd " + shell_word(rel) + " && ";
  for (const SuggestedCommand& c : u.suggested_commands) {
    add_cmd(r, c.name + " (" + rel + ")", cd + c.command, c.command_type);
  }
  for (DetectedEnvVar& v : u.env_vars) {
    if (!env_keys.insert(v.key).second) continue;
    v.source = rel + "/" + v.source;
    r.env_vars.push_back(std::move(v));
  }

  if (u.docker.has_dockerfile) r.docker.has_dockerfile = true;
  if (!r.docker.compose_file) r.docker.compose_file = u.docker.compose_file;
  auto& services = r.docker.services;
  services.insert(services.end(), std::make_move_iterator(u.docker.services.begin()),
                  std::make_move_iterator(u.docker.services.end()));
  auto& db_services = r.docker.db_services;
  db_services.insert(db_services.end(), u.docker.db_services.begin(), u.docker.db_services.end());
}

template <class T>
void sort_unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

ProjectAnalysis run_analysis(const std::filesystem::path& path) {
  std::error_code ec;
  const auto tree = std::filesystem::is_directory(path, ec) ? ProjectTree::open(path) : std::nullopt;
  if (!tree) throw AppError::other("Directory does not exist: " + path.string());
  ProjectAnalysis a = fresh_analysis(path);
  const Folder root(*tree, "");
  analyze_dir(root, a);
  a.github_url = remote_url(root);
  add_readme(root, a);

  std::vector<Folder> subprojects;
  collect_subprojects(root, kSubprojectDepth, subprojects);
  if (subprojects.size() > kMaxSubprojects) subprojects.erase(subprojects.begin() + kMaxSubprojects, subprojects.end());
  // The keys R lists, kept as a set so that large env files stay linear.
  std::unordered_set<std::string> env_keys;
  for (const DetectedEnvVar& v : a.env_vars) env_keys.insert(v.key);
  for (const Folder& sub : subprojects) merge_subproject(sub, a, env_keys);

  sort_unique(a.ports);
  sort_unique(a.databases);
  return a;
}

std::optional<std::string> read_readme(const std::filesystem::path& dir) {
  const auto tree = ProjectTree::open(dir);
  if (!tree) return std::nullopt;
  const Folder root(*tree, "");
  for (const char* name : {"README.md", "readme.md", "README", "Readme.md"}) {
    if (auto text = read(root / name)) return text;
  }
  return std::nullopt;
}

void collect_subprojects(const Folder& dir, uint32_t depth, std::vector<Folder>& found) {
  if (depth == 0) return;
  // By name, so that the first 25 and the primary language do not depend on
  // the order in which this file system lists a folder. A folder whose link
  // leads out of the project is not one of its folders.
  for (const std::string& name : dir.subfolders()) {
    if (is_skipped_name(name)) continue;
    Folder sub(dir.tree(), dir.path_of(name));
    if (is_project_dir(sub)) {
      found.push_back(std::move(sub));
    } else {
      collect_subprojects(sub, depth - 1, found);
    }
  }
}

}  // namespace kavel::analyzer
