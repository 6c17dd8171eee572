#include "commands/files/project_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "commands/files/name_text.h"
#include "common/app_error.h"

namespace kavel::files {

namespace {

constexpr std::array<std::string_view, 14> kExcludedDirectories = {
    ".git",  "dist",   ".next",   ".nuxt",   ".vite",    "build",       ".turbo",
    "target", "vendor", ".output", ".vercel", "coverage", ".svelte-kit", "node_modules"};

}  // namespace

ProjectRoot open_project_root(const std::string& root_path) {
  ProjectRoot root;
  root.canonical = canonicalize(root_path);
  struct stat st {};
  if (::stat(root.canonical.c_str(), &st) != 0) throw AppError::io(errno);
  if (!S_ISDIR(st.st_mode)) throw AppError::other("project path is not a directory");
  root.fd = Fd(::open(root.canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd.valid()) throw AppError::io(errno);
  return root;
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

std::string canonicalize(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw AppError::io(EINVAL);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) throw AppError::io(errno);
  return resolved.get();
}

std::string path_below_root(std::string_view path, std::string_view root) {
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(rest);
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string joined(base);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return joined;
}

int try_open_beneath(int dir_fd, std::string_view below, int flags, Fd& out) {
  for (const auto& part : path_components(below)) {
    if (part == "/" || part == "..") return EXDEV;
  }
  out = Fd(open_without_links(dir_fd, below, flags));
  return out.valid() ? 0 : errno;
}

Fd open_beneath(int dir_fd, std::string_view below, int flags) {
  Fd fd;
  if (const int error = try_open_beneath(dir_fd, below, flags, fd)) throw AppError::io(error);
  return fd;
}

ResolvedPath resolve_in_root(const std::string& root_path, std::string_view relative_text,
                             const char* outside_message) {
  // The page names a file by the text a listing gave it.
  const std::string name = text_to_name(relative_text);
  const std::string_view relative_path = name;
  ResolvedPath resolved{open_project_root(root_path), {}, {}};
  check_relative_path(relative_path);
  resolved.canonical =
      relative_path.empty()
          ? resolved.root.canonical
          : canonicalize(join_path(resolved.root.canonical, relative_path));
  if (!is_inside_root(resolved.canonical, resolved.root.canonical)) {
    throw AppError::other(outside_message);
  }
  resolved.below = path_below_root(resolved.canonical, resolved.root.canonical);
  return resolved;
}

std::string resolve_project_file(const std::string& root_path, std::string_view relative_path) {
  return resolve_in_root(root_path, relative_path, "requested file is outside the project root")
      .canonical;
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
