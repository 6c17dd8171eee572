#pragma once
// The project-file commands of the page: directory listing, file previews,
// raw file bytes and agent configuration files. Each reads the project through
// its ProjectTree (common/project_tree.h). Every function is stateless and
// safe to call from any thread; failures are thrown as AppError.

#include <optional>
#include <string>
#include <vector>

#include "commands/files/file_records.h"

namespace kavel::files {

// One level of one folder of the project: the first 500 entries the folder
// gives (the walk ends there, whatever its size), folders first. `relative_path`
// none or empty lists the root. Runs on the worker pool.
std::vector<FileTreeEntry> list_directory(const std::string& root_path,
                                          const std::optional<std::string>& relative_path);

// The first 512 KiB of a file inside the root, optionally with secrets masked.
FilePreview read_file_preview(const std::string& root_path, const std::string& relative_path,
                              bool mask);
// read_file_preview without masking.
FilePreview read_project_file(const std::string& root_path, const std::string& relative_path);
// read_file_preview with masking.
FilePreview read_ai_config_file(const std::string& root_path, const std::string& relative_path);

// The whole file's bytes (at most 64 MiB), for the raw-bytes answer.
std::string read_project_file_bytes(const std::string& root_path,
                                    const std::string& relative_path);

// The agent configuration files of the project, at most 300, sorted by
// category and then relative path. Runs on the worker pool.
std::vector<AiConfigEntry> list_ai_config_files(const std::string& root_path);

// Creates a new agent configuration file holding exactly `content`, with any
// missing parent folders. The command answers null. Runs on the worker pool.
void create_ai_config_file(const std::string& root_path, const std::string& relative_path,
                           const std::string& content);

}  // namespace kavel::files
