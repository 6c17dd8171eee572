#pragma once
// A thin RAII layer over SQLite. Every failure becomes AppError::db with
// SQLite's own message, or with one of the store's data-access texts
// ("Query returned no rows", "Invalid column type ...", "Integer ... out of range ...").

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.h"

namespace kavel::sqlite {

// Throws AppError::db carrying the connection's current error message.
[[noreturn]] void fail(sqlite3* db);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) = delete;

  // Parameters are 1-based, as in SQL ("?1").
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullopt_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  Statement& bind_blob(int index, const void* data, size_t size);

  // Binds each argument to ?1, ?2, ... in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs the statement to completion, ignoring any rows.
  void run();
  void reset();

  // Column readers with the store's type checks.
  int64_t get_i64(int column) const;
  std::optional<int64_t> get_opt_i64(int column) const;
  uint16_t get_u16(int column) const;
  uint32_t get_u32(int column) const;
  bool get_bool(int column) const;
  double get_f64(int column) const;
  std::string get_text(int column) const;
  // The same checks; the text lives until the next step, reset or column read.
  std::string_view get_text_view(int column) const;
  std::optional<std::string> get_opt_text(int column) const;
  std::vector<uint8_t> get_blob(int column) const;

  int column_count() const;
  std::string column_name(int column) const;
  int column_type(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  [[noreturn]] void invalid_type(int column) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A statement a connection keeps, borrowed: reset when taken, and reset
// again when the borrower is done, so that an unfinished query holds no
// read transaction open.
class CachedStatement {
 public:
  explicit CachedStatement(Statement& statement) : statement_(statement) { statement_.reset(); }
  ~CachedStatement() { sqlite3_reset(statement_.raw()); }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  Statement& operator*() { return statement_; }
  Statement* operator->() { return &statement_; }

 private:
  Statement& statement_;
};

// What tells one state of a database from the next: the connection (each
// one opened gets a number of its own), the commits of other connections
// (PRAGMA data_version) and the rows this one changed.
struct ChangeStamp {
  uint64_t connection = 0;
  int64_t data_version = 0;
  int64_t changed_rows = 0;
  bool operator==(const ChangeStamp&) const = default;
};

class Connection {
 public:
  // Read-write, created when missing, URI names, no connection mutex;
  // 5 s busy timeout and extended result codes.
  static Connection open(const std::filesystem::path& path);
  // Read-only with the same busy timeout (other tools' stores).
  static Connection open_read_only(const std::filesystem::path& path);

  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements separated by semicolons.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  // The connection's own statement for `sql`, prepared on first use only;
  // for statements run once per item of a long loop. One user at a time.
  CachedStatement prepare_cached(std::string_view sql);

  // Replaces this database's whole content with `source`'s (SQLite's
  // online backup, one write transaction: other connections see the old
  // content or the new). Change stamps taken before differ from every one
  // taken after.
  void replace_with(Connection& source);

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  bool in_transaction() const;
  // Equal stamps mean that no row was written in between, by this
  // connection or any other.
  ChangeStamp change_stamp();

  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  static Connection open_with(const std::filesystem::path& path, int flags);
  void close();
  sqlite3* db_ = nullptr;
  uint64_t serial_ = 0;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cached_;
};

// Runs `body` inside "BEGIN DEFERRED" ... "COMMIT". On any exception the
// transaction is rolled back (when still open) and the exception goes on.
template <class F>
auto transaction(Connection& conn, F&& body) -> decltype(body()) {
  conn.exec("BEGIN DEFERRED");
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      conn.exec("COMMIT");
    } else {
      auto result = body();
      conn.exec("COMMIT");
      return result;
    }
  } catch (...) {
    if (conn.in_transaction()) {
      try {
        conn.exec("ROLLBACK");
      } catch (const AppError&) {
        // The original failure is the one worth reporting.
      }
    }
    throw;
  }
}

// The text of a path for SQLite, with invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace kavel::sqlite
