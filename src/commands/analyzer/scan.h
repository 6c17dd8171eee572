#pragma once
// The folder scan: which folders are projects, which are never searched, and
// the list of project folders below a base folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "db/db.h"
#include "db/records.h"

namespace kavel::analyzer {

inline constexpr uint32_t kDefaultScanDepth = 3;

// True when one of the project markers (".git", "package.json", ...) exists in the folder.
bool is_project_dir(const Folder& dir);

// True when the folder's last component is a build/dependency folder name or a
// hidden name; such folders are never searched.
bool is_skipped_dir(const std::filesystem::path& dir);
// The same for a folder's own name.
bool is_skipped_name(std::string_view name);

// The project folders at or below `base` (a leading "~" is the home folder; depth 3 when none is given), sorted
// by path, each marked when its path is registered in the catalogue. Holds the
// Db lock only while the registered paths are read.
// Throws AppError: Other "Directory does not exist: <base>", or the query's Db error.
std::vector<ScanCandidate> scan_directory(Db& db, const std::filesystem::path& base,
                                          std::optional<uint32_t> max_depth = std::nullopt);

}  // namespace kavel::analyzer
