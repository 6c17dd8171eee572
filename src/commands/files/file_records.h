#pragma once
// The records the file commands answer with, and their JSON forms
// (compact objects, keys in the order the page expects).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "db/record_table_types.h"

namespace kavel::files {

// One entry of one folder level of the Files tab.
struct FileTreeEntry {
  std::string name;
  std::string relative_path;
  std::string absolute_path;
  bool is_directory = false;
  bool is_symlink = false;
};

// The preview of one file: at most the first 512 KiB, as text.
struct FilePreview {
  std::optional<std::string> content;  // none for a binary file
  uint64_t size = 0;
  bool truncated = false;
  bool binary = false;
  bool secrets_masked = false;
};

// One agent configuration file found in a project.
struct AiConfigEntry {
  std::string name;
  std::string relative_path;
  std::string category;
  std::string tool;
};

void to_json(nlohmann::ordered_json& j, const FileTreeEntry& r);
void to_json(nlohmann::ordered_json& j, const FilePreview& r);
void to_json(nlohmann::ordered_json& j, const AiConfigEntry& r);

}  // namespace kavel::files

namespace kavel {

KAVEL_RECORD(files::FileTreeEntry, field("name", &R::name), field("relativePath", &R::relative_path),
             field("absolutePath", &R::absolute_path), field("isDirectory", &R::is_directory),
             field("isSymlink", &R::is_symlink));

KAVEL_RECORD(files::FilePreview, field("content", &R::content), field("size", &R::size),
             field("truncated", &R::truncated), field("binary", &R::binary),
             field("secretsMasked", &R::secrets_masked));

KAVEL_RECORD(files::AiConfigEntry, field("name", &R::name), field("relativePath", &R::relative_path),
             field("category", &R::category), field("tool", &R::tool));

}  // namespace kavel
