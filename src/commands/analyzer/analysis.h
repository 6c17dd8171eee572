#pragma once
// The complete analysis of one project folder (its own markers, git remote,
// README and sub-projects) and the README reader of the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "db/records.h"

namespace kavel::analyzer {

inline constexpr uint32_t kSubprojectDepth = 3;
inline constexpr std::size_t kMaxSubprojects = 25;
inline constexpr std::size_t kDescriptionLength = 200;  // Unicode scalar values

// The analysis of a folder. Reads files only, and only those inside the folder
// (a link leading out of it counts as absent), and may ask the login shell
// which interpreters it finds (installed_name.h), so it runs off the main
// loop; holds no lock.
// Throws AppError::other("Directory does not exist: <path>") when `path` is
// not an existing directory (links followed).
ProjectAnalysis run_analysis(const std::filesystem::path& path);

// The page's "analyze_project" command.
inline ProjectAnalysis analyze_project(const std::filesystem::path& path) {
  return run_analysis(path);
}

// The text of the folder's README ("README.md", "readme.md", "README",
// "Readme.md"), or nothing. Never fails.
std::optional<std::string> read_readme(const std::filesystem::path& dir);

// Appends the project folders below `dir`, at most `depth` levels down, in
// name order; does not look inside a project folder or a skipped folder, nor
// through a link leading out of the project.
void collect_subprojects(const Folder& dir, uint32_t depth, std::vector<Folder>& found);

}  // namespace kavel::analyzer
