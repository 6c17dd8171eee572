#pragma once
// The user's settings: one map of text keys to text values.

#include <map>
#include <string>

#include "db/db.h"

namespace kavel {

// Every stored key and value (written to the page as a JSON object).
std::map<std::string, std::string> get_settings(Db& db);
// Inserts or replaces one value; created_at is kept on replace.
void set_setting(Db& db, const std::string& key, const std::string& value);

}  // namespace kavel
