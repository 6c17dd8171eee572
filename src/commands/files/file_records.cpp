/*
 * Hands each file record to write_record, so the JSON keys and their order come from the
 * KAVEL_RECORD tables in file_records.h.
 */
#include "commands/files/file_records.h"

#include <nlohmann/json.hpp>

#include "db/record_table.h"

namespace kavel::files {

void to_json(nlohmann::ordered_json& j, const FileTreeEntry& r) { write_record(j, r); }
void to_json(nlohmann::ordered_json& j, const FilePreview& r) { write_record(j, r); }
void to_json(nlohmann::ordered_json& j, const AiConfigEntry& r) { write_record(j, r); }

}  // namespace kavel::files
