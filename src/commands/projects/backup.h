#pragma once
// Backup of the whole catalogue as one JSON document, and restore from it.

#include <string>
#include <string_view>

#include "db/db.h"
#include "db/json_text.h"
#include "db/records.h"

namespace kavel {

// The document: sorted keys, indented by two blanks, blobs in Base64. Rows
// that refer to a missing parent are left out (and counted on stderr), so
// that every backup restores.
std::string create_backup(Db& db, const std::string& app_version);

// The same document written once, directly as a quoted JSON string: the
// command's answer text.
std::string create_backup_json_string(Db& db, const std::string& app_version);

// Replaces every table's rows with the document's, all or nothing. Refuses
// columns the live schema does not have, rows whose parents are missing and
// row ids that leave no room for new rows; afterwards every table's id
// sequence continues from the rows it holds. The document is read as a
// stream twice: once for its format, version and schema, building nothing,
// then for its rows, which go in as they are read.
//
// One backup or restore of a catalogue runs at a time: while one runs,
// another (either) is refused at once.
RestoreSummary restore_backup(Db& db, std::string_view json_text);
RestoreSummary restore_backup(Db& db, const JsonStringView& json_text);

// Documents nested deeper than this are refused as invalid JSON.
inline constexpr size_t kMaxBackupDepth = 512;

}  // namespace kavel
