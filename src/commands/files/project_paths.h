#pragma once
// Path rules shared by every file command: a request names a project root and
// a path relative to it, and may only reach what really lies inside the root.
//
// Checks are made on canonical paths, but files are then opened by walking
// from a descriptor of the root one component at a time without following
// links, so a link swapped in after the check cannot lead outside.

#include <string>
#include <string_view>
#include <vector>

#include "commands/files/fd.h"
#include "common/project_tree.h"

namespace kavel::files {

// The canonical project root and a descriptor of it.
struct ProjectRoot {
  std::string canonical;
  Fd fd;  // O_PATH descriptor of `canonical`
};

// Canonicalises `root_path` (io error on failure) and checks that it is a
// folder ("project path is not a directory").
ProjectRoot open_project_root(const std::string& root_path);

// The relative-path rule: only plain names and a leading "." are allowed;
// absolute paths, ".." and NUL bytes fail with "invalid relative path".
void check_relative_path(std::string_view relative_path);

// The path's components the way a path library splits them: empty ones and
// inner "." dropped, a leading "." kept.
std::vector<std::string> path_components(std::string_view path);

// realpath(3); io error on failure.
std::string canonicalize(const std::string& path);

// True when canonical `path` is `root` or lies below it, component-wise.
using kavel::is_inside_root;

// The part of a canonical path inside the root below the root ("" for the root).
std::string path_below_root(std::string_view path, std::string_view root);

// "a" + "b" → "a/b"; no separator is doubled; an empty `base` gives `name`.
std::string join_path(std::string_view base, std::string_view name);

// Opens `below` (a "/"-separated path without links or "..") from `dir_fd`,
// refusing to follow a link at any component. `flags` apply to the last
// component (O_NOFOLLOW and O_CLOEXEC are added). An empty `below` opens
// `dir_fd` itself. Throws an io error on failure (ELOOP for a link).
Fd open_beneath(int dir_fd, std::string_view below, int flags);
// The same without throwing: 0, or the errno of the failed step.
int try_open_beneath(int dir_fd, std::string_view below, int flags, Fd& out);

// Canonical path of an existing entry inside the root; the request path may
// pass through links inside the project. Fails with "invalid relative path",
// io errors, or `outside_message` when the entry resolves outside the root.
struct ResolvedPath {
  ProjectRoot root;
  std::string canonical;
  std::string below;  // canonical minus the root, "" for the root itself
};
// `relative_text` is in the page's form (name_text.h).
ResolvedPath resolve_in_root(const std::string& root_path, std::string_view relative_text,
                             const char* outside_message);

// resolve_in_root for files: "requested file is outside the project root".
std::string resolve_project_file(const std::string& root_path, std::string_view relative_path);

// True exactly for the build and dependency folder names that listings skip.
bool is_excluded_directory(std::string_view name);

// True when `path` equals `prefix` or begins with `prefix` followed by "/".
bool path_has_prefix(std::string_view path, std::string_view prefix);

}  // namespace kavel::files
