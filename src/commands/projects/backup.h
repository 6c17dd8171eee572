#pragma once
// Backup of the whole catalogue as one JSON document, and restore from it.

#include <string>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

// The document: sorted keys, indented by two blanks, blobs in Base64.
std::string create_backup(Db& db, const std::string& app_version);

// Replaces every table's rows with the document's, all or nothing. Refuses
// columns the live schema does not have and rows whose parents are missing.
RestoreSummary restore_backup(Db& db, const std::string& json_text);

}  // namespace kavel
