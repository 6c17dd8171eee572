#pragma once
// File and record helpers shared by the whole analyser (and by diagnostics and
// the env template writer). Reading never fails loudly: a file that cannot be
// used simply gives nothing, so a detection rule does not fire. Files are read
// through the project's tree (common/project_tree.h): a name whose link leads
// out of the project, or that is no regular file, gives nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/project_tree.h"
#include "db/records.h"

namespace kavel::analyzer {

// Marker files larger than this are treated as unreadable, so a huge file in a
// project folder cannot exhaust memory.
inline constexpr std::size_t kMaxReadBytes = 4 * 1024 * 1024;

// The names of a Compose file, in the order the analysis looks for them.
inline constexpr const char* kComposeFileNames[] = {"docker-compose.yml", "docker-compose.yaml",
                                                    "compose.yml", "compose.yaml"};

// The folder a rule looks at: a project folder or one of its sub-projects.
using Folder = ProjectFolder;

// A name in a folder, as `dir / "package.json"` or `dir / "prisma" / "schema.prisma"` give it.
struct FolderFile {
  const Folder& folder;
  std::string name;
  FolderFile operator/(std::string_view more) const { return {folder, name + "/" + std::string(more)}; }
};
inline FolderFile operator/(const Folder& folder, std::string_view name) { return {folder, std::string(name)}; }

// The whole content of a regular file inside the project (links followed while
// they stay inside) as text; nothing when it is absent, leads out of the
// project, is not a regular file, cannot be read, is larger than
// kMaxReadBytes, or is not valid UTF-8.
std::optional<std::string> read(const FolderFile& file);

// True when dir/name is inside the project (links followed while they stay
// inside); files, folders and other entries alike.
bool exists(const Folder& dir, std::string_view name);

// Appends a technology unless one with the same name is listed; leading
// "^~>= " characters of the version are dropped.
void add_tech(ProjectAnalysis& analysis, std::string_view name, std::string_view version,
              std::string_view category);

// Appends a suggested command unless one with the same command text is listed.
void add_cmd(ProjectAnalysis& analysis, std::string_view name, std::string_view command,
             std::string_view command_type);

}  // namespace kavel::analyzer
