#pragma once
// File and record helpers shared by the whole analyser (and by diagnostics and
// the env template writer). Reading never fails loudly: a file that cannot be
// used simply gives nothing, so a detection rule does not fire.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/records.h"

namespace kavel::analyzer {

// Marker files larger than this are treated as unreadable, so a huge file in a
// project folder cannot exhaust memory.
inline constexpr std::size_t kMaxReadBytes = 4 * 1024 * 1024;

// The names of a Compose file, in the order the analysis looks for them.
inline constexpr const char* kComposeFileNames[] = {"docker-compose.yml", "docker-compose.yaml",
                                                    "compose.yml", "compose.yaml"};

// The whole content of a regular file (links followed) as text; nothing when it
// cannot be opened or read, is not a regular file, is larger than
// kMaxReadBytes, or is not valid UTF-8.
std::optional<std::string> read(const std::filesystem::path& file);

// True when the file system reports metadata for dir/name (links followed);
// files and folders alike. Any error gives false.
bool exists(const std::filesystem::path& dir, std::string_view name);

// Appends a technology unless one with the same name is listed; leading
// "^~>= " characters of the version are dropped.
void add_tech(ProjectAnalysis& analysis, std::string_view name, std::string_view version,
              std::string_view category);

// Appends a suggested command unless one with the same command text is listed.
void add_cmd(ProjectAnalysis& analysis, std::string_view name, std::string_view command,
             std::string_view command_type);

}  // namespace kavel::analyzer
