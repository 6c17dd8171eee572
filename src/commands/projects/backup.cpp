#include "commands/projects/backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "commands/projects/base64.h"
#include "db/json_sax_reader.h"
#include "db/remote_address.h"

namespace kavel {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 16> kTables = {
    "app_settings",        "tags",          "projects",        "project_tags",
    "project_tech_stacks", "project_commands", "project_startup_sequences", "project_startup_steps",
    "project_ports",       "project_env_vars", "project_notes",  "work_sessions",
    "command_runs",        "deployments",   "ai_summaries",    "note_images",
};

bool is_backup_table(std::string_view name) {
  return std::find(kTables.begin(), kTables.end(), name) != kTables.end();
}

int64_t user_version(sqlite::Connection& conn) {
  auto query = conn.prepare("PRAGMA user_version");
  if (!query.step()) throw AppError::db("Query returned no rows");
  return query.get_i64(0);
}

std::string quote_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Runs `body` with foreign-key enforcement off, and turns it back on
// whatever the outcome (a failure to turn it on wins over success).
template <class F>
auto with_foreign_keys_off(sqlite::Connection& conn, F body) {
  conn.exec("PRAGMA foreign_keys = OFF;");
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      conn.exec("PRAGMA foreign_keys = ON;");
      return;
    } else {
      auto result = body();
      conn.exec("PRAGMA foreign_keys = ON;");
      return result;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  conn.exec("PRAGMA foreign_keys = ON;");
  std::rethrow_exception(failure);
}

// One backup or restore of a catalogue at a time: each holds a whole document
// in memory, and a restore replaces what a backup reads. While one runs,
// another is refused at once.
class OneAtATime {
 public:
  enum class Kind { backup, restore };
  OneAtATime(const Db& db, Kind kind) {
    std::lock_guard lock(mutex_);
    const auto [running, fresh] = running_.emplace(&db, kind);
    if (!fresh) {
      throw AppError::other(running->second == Kind::restore
                                ? "A restore is already running. Try again once it has finished."
                                : "A backup is already being made. Try again once it has finished.");
    }
    db_ = &db;
  }
  ~OneAtATime() {
    std::lock_guard lock(mutex_);
    running_.erase(db_);
  }
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline std::map<const Db*, Kind> running_;
  const Db* db_ = nullptr;
};

// ---- Backup ----

// Where the document goes: as it is, or as the content of a JSON string.
class DocumentOut {
 public:
  DocumentOut(std::string& out, bool as_string) : out_(out), as_string_(as_string) {}
  void text(std::string_view s) {
    if (as_string_) {
      append_json_escaped(out_, s);
    } else {
      out_.append(s);
    }
  }
  // Text that needs no escaping in either form (Base64, digits, blanks).
  std::string& plain() { return out_; }

 private:
  std::string& out_;
  bool as_string_;
};

// Drops, inside the backup's own transaction (rolled back afterwards), the
// rows that refer to a missing parent, and then the rows that referred to
// those; a backup holding them would be refused by its own restore.
std::map<std::string, int64_t> drop_orphan_rows(sqlite::Connection& conn) {
  std::map<std::string, int64_t> dropped;
  for (;;) {
    std::vector<std::pair<std::string, int64_t>> orphans;
    {
      auto check = conn.prepare("PRAGMA foreign_key_check");
      while (check.step()) {
        if (check.column_type(1) == SQLITE_INTEGER) orphans.emplace_back(check.get_text(0), check.get_i64(1));
      }
    }
    int64_t removed = 0;
    for (const auto& [table, rowid] : orphans) {
      conn.prepare("DELETE FROM " + quote_identifier(table) + " WHERE rowid = ?1").bind_all(rowid).run();
      dropped[table] += conn.changes();
      removed += conn.changes();
    }
    if (removed == 0) return dropped;
  }
}

// One row's value as JSON text (inner form: escaped again by DocumentOut). A
// remote's address goes without its user-info.
void write_value(sqlite3_stmt* row, int column, bool remote_address, DocumentOut& out, std::string& scratch) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL: out.plain() += "null"; return;
    case SQLITE_INTEGER: out.plain() += std::to_string(sqlite3_column_int64(row, column)); return;
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(row, column);
      out.plain() += std::isfinite(value) ? json(value).dump() : std::string("null");
      return;
    }
    case SQLITE_BLOB: {
      const void* data = sqlite3_column_blob(row, column);
      const auto size = static_cast<size_t>(sqlite3_column_bytes(row, column));
      out.text("\"");
      base64_append(out.plain(), std::string_view(static_cast<const char*>(data), data ? size : 0));
      out.text("\"");
      return;
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(row, column));
      const std::string_view value(text ? text : "", text ? size : 0);
      scratch.clear();
      append_json_string(scratch, remote_address ? std::string_view(without_user_info(value)) : value);
      out.text(scratch);
    }
  }
}

// One table as its indented array, row by row; rows sit three levels deep.
void write_table(sqlite::Connection& conn, std::string_view table, DocumentOut& out) {
  auto query = conn.prepare("SELECT * FROM " + std::string(table));
  sqlite3_stmt* row = query.raw();
  // Members in ascending byte order of the column names, each line's start
  // ("        \"name\": ") made once.
  std::vector<std::pair<std::string, int>> members;
  for (int i = 0; i < query.column_count(); ++i) members.emplace_back(query.column_name(i), i);
  std::sort(members.begin(), members.end());
  std::vector<bool> remote_address;
  for (const auto& [name, index] : members) remote_address.push_back(holds_remote_address(table, name));
  std::vector<std::string> starts;
  for (const auto& [name, index] : members) {
    std::string start = "        ";
    append_json_string(start, name);
    starts.push_back(start + ": ");
  }
  std::string scratch;
  out.text("    ");
  scratch.clear();
  append_json_string(scratch, table);
  out.text(scratch);
  out.text(": [");
  bool first = true;
  while (query.step()) {
    out.text(first ? "\n      {\n" : ",\n      {\n");
    first = false;
    for (size_t m = 0; m < members.size(); ++m) {
      out.text(starts[m]);
      write_value(row, members[m].second, remote_address[m], out, scratch);
      out.text(m + 1 < members.size() ? ",\n" : "\n");
    }
    out.text("      }");
  }
  out.text(first ? "]" : "\n    ]");
}

void write_document(sqlite::Connection& conn, const std::string& app_version, int64_t schema_version,
                    const std::string& created_at, DocumentOut& out) {
  std::vector<std::string_view> sorted(kTables.begin(), kTables.end());
  std::sort(sorted.begin(), sorted.end());
  std::string scratch;
  auto member = [&](std::string_view key, const std::string& value) {
    out.text("  \"");
    out.text(key);
    out.text("\": ");
    scratch.clear();
    append_json_string(scratch, value);
    out.text(scratch);
    out.text(",\n");
  };
  out.text("{\n");
  member("app_version", app_version);
  member("created_at", created_at);
  out.text("  \"format\": \"dovrin-backup\",\n");
  out.text("  \"schema_version\": " + std::to_string(schema_version) + ",\n");
  out.text("  \"tables\": {\n");
  for (size_t i = 0; i < sorted.size(); ++i) {
    write_table(conn, sorted[i], out);
    out.text(i + 1 < sorted.size() ? ",\n" : "\n");
  }
  out.text("  },\n");
  out.text("  \"version\": 1\n}");
}

// The bytes the database's pages hold: about what the document takes (its
// blobs grow by a third in Base64, most text rows less than twice).
size_t stored_bytes(sqlite::Connection& conn) {
  auto pragma = [&](const char* name) {
    auto query = conn.prepare(std::string("PRAGMA ") + name);
    return query.step() ? std::max<int64_t>(query.get_i64(0), 0) : 0;
  };
  const int64_t pages = pragma("page_count") - pragma("freelist_count");
  return static_cast<size_t>(std::max<int64_t>(pages, 0)) * static_cast<size_t>(pragma("page_size"));
}

bool has_orphan_rows(sqlite::Connection& conn) {
  auto check = conn.prepare("PRAGMA foreign_key_check");
  return check.step();
}

// The document of what `conn` holds, read in one transaction (one snapshot).
void write_from(sqlite::Connection& conn, const std::string& app_version, DocumentOut& out) {
  conn.exec("BEGIN DEFERRED");
  try {
    // Reserved once, so the text is not copied as it grows; pages never
    // written to are never taken from the system.
    const size_t stored = stored_bytes(conn);
    out.plain().reserve(out.plain().size() + stored / 3 * 4 + stored / 8 + 4096);
    const int64_t schema_version = user_version(conn);
    std::string created_at;
    {
      auto now = conn.prepare("SELECT datetime('now')");
      now.step();
      created_at = now.get_text(0);
    }
    if (!has_orphan_rows(conn)) {
      write_document(conn, app_version, schema_version, created_at, out);
    } else {
      // The rows are dropped from a private copy of the snapshot, which
      // holds up no writer of the catalogue and is never kept.
      sqlite::Connection copy = sqlite::Connection::open(":memory:");
      copy.replace_with(conn);
      with_foreign_keys_off(copy, [&] {
        for (const auto& [table, count] : drop_orphan_rows(copy)) {
          std::fprintf(stderr, "backup: left out %lld rows of %s that refer to missing rows\n",
                       static_cast<long long>(count), table.c_str());
        }
        write_document(copy, app_version, schema_version, created_at, out);
      });
    }
  } catch (...) {
    conn.exec("ROLLBACK");
    throw;
  }
  conn.exec("ROLLBACK");
}

void write_backup(Db& db, const std::string& app_version, DocumentOut& out) {
  // A connection of its own reads the snapshot, so the catalogue's other
  // users go on meanwhile; a catalogue without a file is read under its lock.
  if (std::optional<sqlite::Connection> snapshot = db.open_snapshot()) return write_from(*snapshot, app_version, out);
  auto conn = db.lock();
  write_from(*conn, app_version, out);
}

std::string backup_text(Db& db, const std::string& app_version, bool as_string) {
  const OneAtATime one(db, OneAtATime::Kind::backup);
  std::string text;
  DocumentOut out(text, as_string);
  if (as_string) text += '"';
  try {
    write_backup(db, app_version, out);
  } catch (const json::exception& e) {
    throw AppError::other(e.what());
  }
  if (as_string) text += '"';
  return text;
}

// ---- Restore ----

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
      } else if (holds_remote_address(table, column)) {
        insert.bind(index, without_user_info(value.get_ref<const std::string&>()));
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

// One row's members: of two equal keys the later counts; sorted, in
// ascending byte order of the keys. The storage stays from row to row.
class RowMembers {
 public:
  using Member = std::pair<std::string, json>;
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  void set(const std::string& key, json value) {
    for (size_t i = 0; i < size_; ++i) {
      if (members_[i].first == key) {
        members_[i].second = std::move(value);
        return;
      }
    }
    if (size_ == members_.size()) members_.emplace_back();
    members_[size_].first.assign(key);
    members_[size_].second = std::move(value);
    ++size_;
  }
  void sort() {
    const auto less = [](const Member& a, const Member& b) { return a.first < b.first; };
    if (!std::is_sorted(begin(), end(), less)) std::sort(begin(), end(), less);
  }
  std::vector<Member>::iterator begin() { return members_.begin(); }
  std::vector<Member>::iterator end() { return members_.begin() + static_cast<std::ptrdiff_t>(size_); }

 private:
  std::vector<Member> members_;
  size_t size_ = 0;
};

// The members that say whether a document can be restored at all, read in a
// pass of their own that builds nothing: a document of another format,
// version or schema is refused before a row of it is read into a catalogue
// (its version comes last in a written document). Of two equal keys the
// later counts, as a JSON value would have it.
class DocumentCheck {
 public:
  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(int64_t v) { return scalar(json(v)); }
  bool number_unsigned(uint64_t v) { return scalar(json(v)); }
  bool number_float(double v, const std::string&) { return scalar(json(v)); }
  bool string(std::string& v) { return depth_ > 1 || scalar(json(std::move(v))); }
  bool binary(json::binary_t&) { return scalar(json(nullptr)); }
  bool key(std::string& k) {
    if (depth_ == 1) top_key_ = std::move(k);
    return true;
  }
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Throws the first failure in check order; `not_json` holds the reader's
  // description when the text is not JSON.
  void refuse_unless_restorable(const std::optional<std::string>& not_json, Db& db) const {
    if (not_json) throw AppError::other("Invalid JSON: " + *not_json);
    if (too_deep_) {
      throw AppError::other("Invalid JSON: the document nests deeper than " + std::to_string(kMaxBackupDepth) +
                            " levels.");
    }
    if (!top_is_object_ || !format_ok_) throw AppError::other("This file is not a Dovrin backup.");
    if (!version_ok_) throw AppError::other("Unsupported backup version.");
    if (!tables_is_object_) throw AppError::other("Backup file is missing table data.");
    const int64_t current_schema = user_version(*db.lock());
    if (schema_version_ != current_schema) {
      throw AppError::other("Backup database version (" +
                            (schema_version_ ? std::to_string(*schema_version_) : std::string("unknown")) +
                            ") does not match this app (" + std::to_string(current_schema) +
                            "). Restore aborted.");
    }
  }

 private:
  bool scalar(json value) {
    if (depth_ == 0) top_is_object_ = false;
    if (depth_ == 1 && top_is_object_) top_member(std::move(value));
    return true;
  }

  bool open(bool object) {
    if (depth_ >= kMaxBackupDepth) {
      too_deep_ = true;
      return false;
    }
    if (depth_ == 0) top_is_object_ = object;
    if (depth_ == 1 && top_is_object_) {
      if (top_key_ == "tables") {
        tables_is_object_ = object;
      } else {
        top_member(json::array());  // a container: wrong for every checked member
      }
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  void top_member(json value) {
    if (top_key_ == "format") {
      format_ok_ = value.is_string() && value.get_ref<const std::string&>() == "dovrin-backup";
    } else if (top_key_ == "version") {
      version_ok_ = value.is_number_integer() && value == 1;
    } else if (top_key_ == "schema_version") {
      schema_version_.reset();
      if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          schema_version_ = static_cast<int64_t>(value.get<uint64_t>());
        }
      } else if (value.is_number_integer()) {
        schema_version_ = value.get<int64_t>();
      }
    } else if (top_key_ == "tables") {
      tables_is_object_ = false;
    }
  }

  size_t depth_ = 0;
  std::string top_key_;
  bool too_deep_ = false;
  bool top_is_object_ = false;
  bool format_ok_ = false;
  bool version_ok_ = false;
  bool tables_is_object_ = false;
  std::optional<int64_t> schema_version_;
};

// Reads a document that passed its check as a stream of JSON events and
// inserts each row as soon as it is complete. Of two equal keys the later
// counts. Failures are kept and reported once the whole text has been read,
// those of the earliest table in the table list first.
class RestoreReader {
 public:
  explicit RestoreReader(sqlite::Connection& conn) : conn_(conn) {}

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(int64_t v) { return scalar(json(v)); }
  bool number_unsigned(uint64_t v) { return scalar(json(v)); }
  bool number_float(double v, const std::string&) { return scalar(json(v)); }
  bool string(std::string& v) { return scalar(json(std::move(v))); }
  bool binary(json::binary_t&) { return scalar(json(nullptr)); }

  bool key(std::string& k) {
    switch (stack_.back()) {
      case Role::top: top_key_ = std::move(k); break;
      case Role::tables: table_key_ = std::move(k); break;
      case Role::row: column_ = std::move(k); break;
      case Role::nested: nested_key_ = std::move(k); break;
      default: break;
    }
    return true;
  }

  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Throws the first failure; returns the rows inserted.
  uint64_t finish() {
    for (std::string_view table : kTables) {
      if (auto it = failures_.find(table); it != failures_.end()) std::rethrow_exception(it->second);
    }
    uint64_t rows = 0;
    for (const auto& [table, count] : rows_) rows += count;
    return rows;
  }

 private:
  enum class Role { top, tables, table, row, nested, skip };

  bool scalar(json value) {
    if (stack_.empty()) return true;
    switch (stack_.back()) {
      case Role::tables: empty_table(table_key_); break;  // not an array: the table stays empty
      case Role::table: fail_row("Invalid row in table " + current_table_ + "."); break;
      case Role::row: row_.set(column_, std::move(value)); break;
      case Role::nested: add_nested(std::move(value)); break;
      default: break;
    }
    return true;
  }

  bool open(bool object) {
    if (stack_.empty()) {
      stack_.push_back(object ? Role::top : Role::skip);
      return true;
    }
    Role role = Role::skip;
    switch (stack_.back()) {
      case Role::top:
        if (top_key_ == "tables" && object) {
          for (std::string_view table : kTables) empty_table(table);
          role = Role::tables;
        }
        break;
      case Role::tables:
        empty_table(table_key_);
        if (!object && is_backup_table(table_key_)) {
          current_table_ = table_key_;
          role = Role::table;
        }
        break;
      case Role::table:
        if (object) {
          row_.clear();
          role = Role::row;
        } else {
          fail_row("Invalid row in table " + current_table_ + ".");
        }
        break;
      case Role::row:
        nested_ = object ? json::object() : json::array();
        nested_stack_.assign(1, &nested_);
        role = Role::nested;
        break;
      case Role::nested:
        nested_stack_.push_back(add_nested(object ? json::object() : json::array()));
        role = Role::nested;
        break;
      case Role::skip: break;
    }
    stack_.push_back(role);
    return true;
  }

  bool close() {
    const Role role = stack_.back();
    stack_.pop_back();
    if (role == Role::row) insert_row();
    if (role == Role::nested) {
      nested_stack_.pop_back();
      if (nested_stack_.empty()) row_.set(column_, std::move(nested_));
    }
    return true;
  }

  json* add_nested(json value) {
    json& parent = *nested_stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[nested_key_];
    slot = std::move(value);
    return &slot;
  }

  // A table's member met again (or first): the table holds only what follows.
  void empty_table(std::string_view table) {
    if (!is_backup_table(table)) return;
    conn_.exec("DELETE FROM " + std::string(table));
    rows_.erase(std::string(table));
    failures_.erase(std::string(table));
  }

  void fail_row(std::string message) {
    try {
      throw AppError::other(std::move(message));
    } catch (...) {
      failures_.emplace(current_table_, std::current_exception());
    }
  }

  void insert_row() {
    if (row_.empty() || failures_.contains(current_table_)) return;
    row_.sort();
    try {
      // Rows of one table mostly name the same columns: their statement is
      // found by the names alone, and made (and checked) once.
      insert_key_.assign(current_table_);
      for (const auto& [column, value] : row_) insert_key_.append(1, '\0').append(std::to_string(column.size())).append(1, ':').append(column);
      auto cached = inserts_.find(insert_key_);
      if (cached == inserts_.end()) cached = inserts_.emplace(insert_key_, prepare_insert()).first;
      sqlite::Statement& insert = cached->second;
      insert.reset();
      int index = 0;
      for (const auto& [column, value] : row_) bind_member(insert, ++index, current_table_, column, value);
      insert.run();
      ++rows_[current_table_];
    } catch (...) {
      failures_.emplace(current_table_, std::current_exception());
    }
  }

  sqlite::Statement prepare_insert() {
    auto known = columns_.find(current_table_);
    if (known == columns_.end()) known = columns_.emplace(current_table_, live_columns(conn_, current_table_)).first;
    // Column names come from the schema, never from the file.
    std::string names, params;
    int index = 0;
    for (const auto& [column, value] : row_) {
      if (!known->second.contains(column)) {
        throw AppError::other("Backup table " + current_table_ + " has an unknown column " + json(column).dump() +
                              ". Restore aborted.");
      }
      names += (index ? ", " : "") + quote_identifier(column);
      params += (index ? ", ?" : "?") + std::to_string(index + 1);
      ++index;
    }
    return conn_.prepare("INSERT INTO " + current_table_ + " (" + names + ") VALUES (" + params + ")");
  }

  sqlite::Connection& conn_;
  std::vector<Role> stack_;
  std::string top_key_, table_key_, column_, nested_key_, current_table_;
  RowMembers row_;
  json nested_;
  std::vector<json*> nested_stack_;

  std::map<std::string, uint64_t, std::less<>> rows_;
  std::map<std::string, std::exception_ptr, std::less<>> failures_;
  std::unordered_map<std::string, std::set<std::string>> columns_;
  std::unordered_map<std::string, sqlite::Statement> inserts_;  // by table and column names
  std::string insert_key_;
};

// Foreign keys are off while rows go in; refuse rows whose parents are missing.
void check_parents(sqlite::Connection& conn) {
  auto check = conn.prepare("PRAGMA foreign_key_check");
  if (check.step()) {
    throw AppError::other("Backup row " + std::to_string(check.get_i64(1)) + " of table " + check.get_text(0) +
                          " refers to a missing row of " + check.get_text(2) + ". Restore aborted.");
  }
}

// Each id sequence continues from the rows its table now holds (a sequence
// left higher by earlier rows would otherwise stay, up to exhaustion); an id
// at the very top would leave no room for a new row at all.
void reset_id_sequences(sqlite::Connection& conn) {
  std::vector<std::string> counted;
  {
    auto query = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%AUTOINCREMENT%'");
    while (query.step()) counted.push_back(query.get_text(0));
  }
  for (const std::string& table : counted) {
    if (!is_backup_table(table)) continue;
    auto top = conn.prepare("SELECT MAX(rowid) FROM " + quote_identifier(table));
    top.step();
    conn.prepare("DELETE FROM sqlite_sequence WHERE name = ?1").bind_all(table).run();
    if (top.column_type(0) == SQLITE_NULL) continue;
    const int64_t highest = top.get_i64(0);
    if (highest == std::numeric_limits<int64_t>::max()) {
      throw AppError::other("Backup table " + table + " holds the row id " + std::to_string(highest) +
                            ", which leaves no room for new rows. Restore aborted.");
    }
    conn.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)").bind_all(table, highest).run();
  }
}

// What nlohmann's reader says of a text that is not JSON: its description,
// which names the line and column, without the library's own tag.
class FaultDescription : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    text = e.what();
    if (auto end = text.find("] "); text.starts_with("[json.exception") && end != std::string::npos) {
      text.erase(0, end + 2);
    }
    return false;
  }
  std::string text = "the document is not JSON";
};

// `open` gives the document's blocks, once for its check and once for its
// rows; `describe` reads it with nlohmann's reader, for the description of a
// fault. The document is checked and the new catalogue built aside without
// the catalogue's lock, so the page's other calls go on meanwhile; only the
// copy into place holds them.
template <class Open, class Describe>
RestoreSummary restore_from(Db& db, Open open, Describe describe) {
  const OneAtATime one(db, OneAtATime::Kind::restore);
  {
    DocumentCheck check;
    auto blocks = open();
    std::optional<std::string> not_json;
    if (read_json_sax(blocks, check) == JsonSaxOutcome::not_json) {
      FaultDescription fault;
      describe(fault);
      not_json = fault.text;
    }
    check.refuse_unless_restorable(not_json, db);
  }
  AsideCatalogue aside(db);
  sqlite::Connection& built = aside.conn();
  // Rows go in whatever their order; their parents are checked once at the end.
  built.exec("PRAGMA foreign_keys = OFF;");
  const uint64_t rows = sqlite::transaction(built, [&] {
    RestoreReader reader(built);
    // The same text as the check read, so it reads whole again.
    auto blocks = open();
    if (read_json_sax(blocks, reader) != JsonSaxOutcome::read) {
      throw AppError::other("The document could not be read. Restore aborted.");
    }
    const uint64_t inserted = reader.finish();
    check_parents(built);
    reset_id_sequences(built);
    return inserted;
  });
  auto conn = db.lock();
  // The schema cannot change while the app runs; should it have, the rows
  // built for the old one are not copied over it.
  if (user_version(*conn) != aside.schema_version()) throw AppError::other("The catalogue changed during the restore. Restore aborted.");
  conn->replace_with(built);
  return RestoreSummary{kTables.size(), rows};
}

}  // namespace

std::string create_backup(Db& db, const std::string& app_version) { return backup_text(db, app_version, false); }

std::string create_backup_json_string(Db& db, const std::string& app_version) {
  return backup_text(db, app_version, true);
}

RestoreSummary restore_backup(Db& db, std::string_view json_text) {
  return restore_from(
      db, [&] { return JsonWholeText(json_text); },
      [&](FaultDescription& fault) { json::sax_parse(json_text, &fault); });
}

RestoreSummary restore_backup(Db& db, const JsonStringView& json_text) {
  return restore_from(
      db, [&] { return JsonStringBuffer(json_text); },
      [&](FaultDescription& fault) {
        JsonStringBuffer again(json_text);
        std::istream stream(&again);
        json::sax_parse(stream, &fault);
      });
}

}  // namespace kavel
