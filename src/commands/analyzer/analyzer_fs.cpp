/*
 * Backs the detection rules: read and exists answer through the project's tree, while add_tech and
 * add_cmd append to the caller's ProjectAnalysis after a linear search for an equal entry. The
 * first rule to report a name or a command therefore decides the stored record.
 */
#include "commands/analyzer/analyzer_fs.h"

#include <algorithm>

#include "common/utf8.h"

namespace kavel::analyzer {

std::optional<std::string> read(const FolderFile& file) {
  auto text = file.folder.read_file(file.name, kMaxReadBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

bool exists(const Folder& dir, std::string_view name) { return dir.exists(name); }

void add_tech(ProjectAnalysis& analysis, std::string_view name, std::string_view version,
              std::string_view category) {
  const bool listed = std::any_of(analysis.tech_stacks.begin(), analysis.tech_stacks.end(),
                                  [&](const DetectedTech& t) { return t.name == name; });
  if (listed) return;
  // Only the leading run is cut, so "1.0 ^" stays whole. With an empty version or nothing but
  // range characters the result is npos, which must not reach substr, as that would throw.
  const std::size_t start = version.find_first_not_of("^~>= ");
  version = start == std::string_view::npos ? std::string_view() : version.substr(start);
  analysis.tech_stacks.push_back({std::string(name), std::string(version), std::string(category)});
}

void add_cmd(ProjectAnalysis& analysis, std::string_view name, std::string_view command,
             std::string_view command_type) {
  const bool listed =
      std::any_of(analysis.suggested_commands.begin(), analysis.suggested_commands.end(),
                  [&](const SuggestedCommand& c) { return c.command == command; });
  if (listed) return;
  analysis.suggested_commands.push_back(
      {std::string(name), std::string(command), std::string(command_type)});
}

}  // namespace kavel::analyzer
