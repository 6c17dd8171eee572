#pragma once
// What the file commands ask of a request before the project is read: a
// request names a project root and a path relative to it. The files are then
// read through the project's ProjectTree (common/project_tree.h), beneath the
// root; these are the rules on the request's text, and the commands' own
// errors for what the tree answers.

#include <string>
#include <string_view>
#include <vector>

#include "common/project_tree.h"

namespace kavel::files {

// The project folder `root_path`: an io error when it cannot be resolved,
// "project path is not a directory" when it is not a folder.
ProjectTree open_project(const std::string& root_path);

// The relative-path rule: only plain names and a leading "." are allowed;
// absolute paths, ".." and NUL bytes fail with "invalid relative path".
void check_relative_path(std::string_view relative_path);

// The request's relative path (in the page's text form, name_text.h) as the
// name below the root it stands for, checked by the rule above.
std::string request_below(std::string_view relative_text);

// The path's components the way a path library splits them: empty ones and
// inner "." dropped, a leading "." kept.
std::vector<std::string> path_components(std::string_view path);

// "a" + "b" → "a/b"; no separator is doubled; an empty `base` gives `name`.
std::string join_path(std::string_view base, std::string_view name);

// True exactly for the build and dependency folder names that listings skip.
bool is_excluded_directory(std::string_view name);

// True when `path` equals `prefix` or begins with `prefix` followed by "/".
bool path_has_prefix(std::string_view path, std::string_view prefix);

}  // namespace kavel::files
