#include "commands/projects/backup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/projects/base64.h"
#include "common/json_parse.h"

namespace kavel {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 16> kTables = {
    "app_settings",        "tags",          "projects",        "project_tags",
    "project_tech_stacks", "project_commands", "project_startup_sequences", "project_startup_steps",
    "project_ports",       "project_env_vars", "project_notes",  "work_sessions",
    "command_runs",        "deployments",   "ai_summaries",    "note_images",
};

int64_t user_version(sqlite::Connection& conn) {
  auto query = conn.prepare("PRAGMA user_version");
  if (!query.step()) throw AppError::db("Query returned no rows");
  return query.get_i64(0);
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

json column_json(const sqlite::Statement& row, int column) {
  switch (row.column_type(column)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return row.get_i64(column);
    case SQLITE_FLOAT: {
      const double value = row.get_f64(column);
      return std::isfinite(value) ? json(value) : json(nullptr);
    }
    case SQLITE_BLOB: {
      const auto data = row.get_blob(column);
      return base64_encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    default: return row.get_text(column);
  }
}

// One table as its indented array, written row by row so that only one row
// is held as a JSON value at a time.
void write_table(sqlite::Connection& conn, std::string_view table, std::string& out) {
  auto query = conn.prepare("SELECT * FROM " + std::string(table));
  std::vector<std::string> columns;
  for (int i = 0; i < query.column_count(); ++i) columns.push_back(query.column_name(i));
  out += "    " + json(std::string(table)).dump() + ": [";
  bool first = true;
  while (query.step()) {
    json row = json::object();
    for (int i = 0; i < query.column_count(); ++i) row[columns[i]] = column_json(query, i);
    const std::string text = row.dump(2);
    out += first ? "\n" : ",\n";
    first = false;
    // Rows sit three levels deep; a dumped JSON value holds no raw line breaks inside strings.
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.append("      ").append(text, start, end - start);
      if (end < text.size()) out += '\n';
      start = end + 1;
    }
  }
  out += first ? "]" : "\n    ]";
}

void bind_member(sqlite::Statement& insert, int index, std::string_view table, const std::string& column,
                 const json& value) {
  switch (value.type()) {
    case json::value_t::null: insert.bind(index, std::nullopt); break;
    case json::value_t::boolean: insert.bind(index, value.get<bool>()); break;
    case json::value_t::number_integer: insert.bind(index, value.get<int64_t>()); break;
    case json::value_t::number_unsigned: {
      const uint64_t n = value.get<uint64_t>();
      if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        insert.bind(index, static_cast<int64_t>(n));
      } else {
        insert.bind(index, static_cast<double>(n));
      }
      break;
    }
    case json::value_t::number_float: insert.bind(index, value.get<double>()); break;
    case json::value_t::string:
      if (table == "note_images" && column == "data") {
        std::string bytes;
        try {
          bytes = base64_decode(value.get_ref<const std::string&>());
        } catch (const Base64Error& e) {
          throw AppError::other("Invalid base64 blob: " + e.message);
        }
        insert.bind_blob(index, bytes.data(), bytes.size());
      } else {
        insert.bind(index, value.get_ref<const std::string&>());
      }
      break;
    default: insert.bind(index, value.dump()); break;
  }
}

std::set<std::string> live_columns(sqlite::Connection& conn, std::string_view table) {
  auto query = conn.prepare("PRAGMA table_info(" + quote_identifier(table) + ")");
  std::set<std::string> columns;
  while (query.step()) columns.insert(query.get_text(1));
  return columns;
}

uint64_t insert_rows(sqlite::Connection& conn, const json& tables) {
  uint64_t rows = 0;
  for (auto it = kTables.rbegin(); it != kTables.rend(); ++it) conn.exec("DELETE FROM " + std::string(*it));
  for (std::string_view table : kTables) {
    auto member = tables.find(std::string(table));
    if (member == tables.end() || !member->is_array()) continue;
    // Column names come from the schema, never from the file.
    const std::set<std::string> columns = live_columns(conn, table);
    for (const json& row : *member) {
      if (!row.is_object()) throw AppError::other("Invalid row in table " + std::string(table) + ".");
      if (row.empty()) continue;
      std::string names, params;
      int index = 0;
      for (const auto& [key, value] : row.items()) {
        if (!columns.contains(key)) {
          throw AppError::other("Backup table " + std::string(table) + " has an unknown column " +
                                json(key).dump() + ". Restore aborted.");
        }
        names += (index ? ", " : "") + quote_identifier(key);
        params += (index ? ", ?" : "?") + std::to_string(index + 1);
        ++index;
      }
      auto insert = conn.prepare("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + params + ")");
      index = 0;
      for (const auto& [key, value] : row.items()) bind_member(insert, ++index, table, key, value);
      insert.run();
      ++rows;
    }
  }
  // Foreign keys are off while rows go in; refuse rows whose parents are missing.
  auto check = conn.prepare("PRAGMA foreign_key_check");
  if (check.step()) {
    throw AppError::other("Backup row " + std::to_string(check.get_i64(1)) + " of table " + check.get_text(0) +
                          " refers to a missing row of " + check.get_text(2) + ". Restore aborted.");
  }
  return rows;
}

}  // namespace

std::string create_backup(Db& db, const std::string& app_version) {
  auto conn = db.lock();
  const int64_t schema_version = user_version(*conn);
  std::string created_at;
  {
    auto now = conn->prepare("SELECT datetime('now')");
    now.step();
    created_at = now.get_text(0);
  }
  std::vector<std::string_view> sorted(kTables.begin(), kTables.end());
  std::sort(sorted.begin(), sorted.end());

  std::string out = "{\n";
  out += "  \"app_version\": " + json(app_version).dump() + ",\n";
  out += "  \"created_at\": " + json(created_at).dump() + ",\n";
  out += "  \"format\": \"dovrin-backup\",\n";
  out += "  \"schema_version\": " + std::to_string(schema_version) + ",\n";
  out += "  \"tables\": {\n";
  for (size_t i = 0; i < sorted.size(); ++i) {
    write_table(*conn, sorted[i], out);
    out += i + 1 < sorted.size() ? ",\n" : "\n";
  }
  out += "  },\n";
  out += "  \"version\": 1\n}";
  return out;
}

RestoreSummary restore_backup(Db& db, const std::string& json_text) {
  std::string parse_error;
  const json doc = parse_json_bounded(json_text, &parse_error);
  if (doc.is_discarded()) throw AppError::other("Invalid JSON: " + parse_error);
  auto member = [&](const char* key) -> const json* {
    if (!doc.is_object()) return nullptr;
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  const json* format = member("format");
  if (!format || !format->is_string() || *format != "dovrin-backup") {
    throw AppError::other("This file is not a Dovrin backup.");
  }
  const json* version = member("version");
  if (!version || !version->is_number_integer() || *version != 1) throw AppError::other("Unsupported backup version.");
  std::optional<int64_t> schema_version;
  if (const json* sv = member("schema_version")) {
    if (sv->is_number_unsigned()) {
      if (sv->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        schema_version = static_cast<int64_t>(sv->get<uint64_t>());
      }
    } else if (sv->is_number_integer()) {
      schema_version = sv->get<int64_t>();
    }
  }
  const json* tables = member("tables");
  if (!tables || !tables->is_object()) throw AppError::other("Backup file is missing table data.");

  auto conn = db.lock();
  const int64_t current = user_version(*conn);
  if (schema_version != current) {
    throw AppError::other("Backup database version (" +
                          (schema_version ? std::to_string(*schema_version) : std::string("unknown")) +
                          ") does not match this app (" + std::to_string(current) + "). Restore aborted.");
  }
  conn->exec("PRAGMA foreign_keys = OFF;");
  uint64_t rows = 0;
  std::exception_ptr failure;
  try {
    rows = sqlite::transaction(*conn, [&] { return insert_rows(*conn, *tables); });
  } catch (...) {
    failure = std::current_exception();
  }
  conn->exec("PRAGMA foreign_keys = ON;");
  if (failure) std::rethrow_exception(failure);
  return RestoreSummary{kTables.size(), rows};
}

}  // namespace kavel
