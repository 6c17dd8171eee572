#include "commands/files/file_records.h"

namespace kavel::files {

void to_json(nlohmann::ordered_json& j, const FileTreeEntry& r) {
  j = nlohmann::ordered_json::object();
  j["name"] = r.name;
  j["relativePath"] = r.relative_path;
  j["absolutePath"] = r.absolute_path;
  j["isDirectory"] = r.is_directory;
  j["isSymlink"] = r.is_symlink;
}

void to_json(nlohmann::ordered_json& j, const FilePreview& r) {
  j = nlohmann::ordered_json::object();
  j["content"] = r.content ? nlohmann::ordered_json(*r.content) : nlohmann::ordered_json(nullptr);
  j["size"] = r.size;
  j["truncated"] = r.truncated;
  j["binary"] = r.binary;
  j["secretsMasked"] = r.secrets_masked;
}

void to_json(nlohmann::ordered_json& j, const AiConfigEntry& r) {
  j = nlohmann::ordered_json::object();
  j["name"] = r.name;
  j["relativePath"] = r.relative_path;
  j["category"] = r.category;
  j["tool"] = r.tool;
}

}  // namespace kavel::files
