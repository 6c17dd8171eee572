#include "commands/files/path_rules.h"

#include <array>

#include "commands/files/name_text.h"
#include "common/app_error.h"

namespace kavel::files {

namespace {

constexpr std::array<std::string_view, 14> kExcludedDirectories = {
    ".git",  "dist",   ".next",   ".nuxt",   ".vite",    "build",       ".turbo",
    "target", "vendor", ".output", ".vercel", "coverage", ".svelte-kit", "node_modules"};

}  // namespace

ProjectTree open_project(const std::string& root_path) {
  RootRefusal why;
  if (auto tree = ProjectTree::open(root_path, &why)) return std::move(*tree);
  if (why.not_a_folder) throw AppError::other("project path is not a directory");
  throw AppError::io(why.error);
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  if (!path.empty() && path.front() == '/') parts.emplace_back("/");
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    // A "." survives only as the very first component.
    if (!part.empty() && (part != "." || (i == 0 && parts.empty()))) parts.emplace_back(part);
    i = end + 1;
  }
  return parts;
}

void check_relative_path(std::string_view relative_path) {
  if (relative_path.find('\0') != std::string_view::npos) {
    throw AppError::other("invalid relative path");
  }
  for (const auto& part : path_components(relative_path)) {
    if (part == "/" || part == "..") throw AppError::other("invalid relative path");
  }
}

std::string request_below(std::string_view relative_text) {
  // The page names a file by the text a listing gave it.
  std::string name = text_to_name(relative_text);
  check_relative_path(name);
  return name;
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string joined(base);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

bool is_excluded_directory(std::string_view name) {
  for (auto excluded : kExcludedDirectories) {
    if (name == excluded) return true;
  }
  return false;
}

bool path_has_prefix(std::string_view path, std::string_view prefix) {
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace kavel::files
