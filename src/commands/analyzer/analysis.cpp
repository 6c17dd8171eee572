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

std::string remote_url(const std::filesystem::path& dir) {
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

void add_readme(const std::filesystem::path& dir, ProjectAnalysis& a) {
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

// The sub-project's folder relative to the project, as text. A backslash is
// kept: here it is part of a folder name, not a separator.
std::string relative_folder(const std::filesystem::path& project, const std::filesystem::path& sub) {
  std::string_view rel = sub.native();
  const std::string_view base = project.native();
  if (rel.starts_with(base)) {
    rel.remove_prefix(base.size());
    while (rel.starts_with("/")) rel.remove_prefix(1);
  }
  return utf8_lossy(rel);
}

void merge_subproject(const std::filesystem::path& project, const std::filesystem::path& sub,
                      ProjectAnalysis& r, std::unordered_set<std::string>& env_keys) {
  const std::string rel = relative_folder(project, sub);
  ProjectAnalysis u = fresh_analysis(sub);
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
  if (!std::filesystem::is_directory(path, ec)) {
    throw AppError::other("Directory does not exist: " + path.string());
  }
  ProjectAnalysis a = fresh_analysis(path);
  analyze_dir(path, a);
  a.github_url = remote_url(path);
  add_readme(path, a);

  std::vector<std::filesystem::path> subprojects;
  collect_subprojects(path, kSubprojectDepth, subprojects);
  if (subprojects.size() > kMaxSubprojects) subprojects.resize(kMaxSubprojects);
  // The keys R lists, kept as a set so that large env files stay linear.
  std::unordered_set<std::string> env_keys;
  for (const DetectedEnvVar& v : a.env_vars) env_keys.insert(v.key);
  for (const auto& sub : subprojects) merge_subproject(path, sub, a, env_keys);

  sort_unique(a.ports);
  sort_unique(a.databases);
  return a;
}

std::optional<std::string> read_readme(const std::filesystem::path& dir) {
  for (const char* name : {"README.md", "readme.md", "README", "Readme.md"}) {
    if (auto text = read(dir / name)) return text;
  }
  return std::nullopt;
}

void collect_subprojects(const std::filesystem::path& dir, uint32_t depth,
                         std::vector<std::filesystem::path>& found) {
  if (depth == 0) return;
  // By name, so that the first 25 and the primary language do not depend on
  // the order in which this file system lists a folder.
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (const std::filesystem::path& sub : folders) {
    if (is_skipped_dir(sub)) continue;
    if (is_project_dir(sub)) {
      found.push_back(sub);
    } else {
      collect_subprojects(sub, depth - 1, found);
    }
  }
}

}  // namespace kavel::analyzer
