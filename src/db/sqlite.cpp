/*
 * Wraps SQLite's C handles so that each owner frees what it opened and checked error codes turn
 * into AppError. A Connection opens the database and hands out statements, either new ones or ones
 * kept in its cache; a Statement is then bound, stepped, and read by column while step returns
 * true. The typed readers check the stored type first, because SQLite would otherwise convert the
 * value silently. Messages come from the connection's last-error state, so fail has to run before
 * another call on the same handle. A serial number, drawn at opening and again after a content
 * swap, feeds the change stamps.
 */
#include "db/sqlite.h"

#include <atomic>
#include <limits>

#include "common/utf8.h"

namespace kavel::sqlite {

// Extended codes keep the primary code in their low byte, so the mask catches the whole read-only
// family: 1544 & 0xff is 8, which is SQLITE_READONLY.
void fail(sqlite3* db) {
  // A write to a catalogue opened read-only: said in the user's terms first.
  if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY)
    throw AppError::db(std::string("the catalogue is read-only (") + sqlite3_errmsg(db) + ")");
  throw AppError::db(sqlite3_errmsg(db));
}

namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) fail(db);
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // The length is passed, so sql needs no terminator. SQLite compiles the first statement of the
  // text only; batches go through exec. On failure it leaves stmt_ null, so a throw from here
  // leaks no handle.
  check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source is left with a null stmt_, which sqlite3_finalize ignores, so the handle is freed
// once.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // before step. Binding needs a new or reset statement; SQLite refuses it in the middle of a
  // result.
  check(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  check(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, size_t size) {
  // A null pointer would bind SQL NULL, so a blob of size 0 gets a non-null pointer and stays an
  // empty blob.
  check(db_, sqlite3_bind_blob64(stmt_, index, size ? data : "", size, SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

void Statement::run() {
  while (step()) {
  }
}

// SQLite keeps bindings across a reset, so they are cleared too; otherwise a parameter left
// unbound would reuse the previous run's value. The result of sqlite3_reset only repeats the last
// step's failure, which step has already thrown.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

void Statement::invalid_type(int column) const {
  throw AppError::db(std::string("Invalid column type ") + type_name(column_type(column)) +
                     " at index: " + std::to_string(column) + ", name: " + column_name(column));
}

// Strict on purpose: the text '12' or the real 2.0 throws instead of being converted, and so does
// NULL, which get_opt_i64 filters out first.
int64_t Statement::get_i64(int column) const {
  if (column_type(column) != SQLITE_INTEGER) invalid_type(column);
  return sqlite3_column_int64(stmt_, column);
}

std::optional<int64_t> Statement::get_opt_i64(int column) const {
  if (column_type(column) == SQLITE_NULL) return std::nullopt;
  return get_i64(column);
}

namespace {
template <class T>
T narrow(const Statement& s, int column) {
  const int64_t value = s.get_i64(column);
  // Both limits are widened to int64_t before comparing, so T must be a type whose whole range
  // fits there. For uint16_t, 70000 > 65535 throws, and so does -1 < 0.
  if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<int64_t>(std::numeric_limits<T>::max())) {
    throw AppError::db("Integer " + std::to_string(value) + " out of range at index " +
                       std::to_string(column));
  }
  return static_cast<T>(value);
}
}  // namespace

uint16_t Statement::get_u16(int column) const { return narrow<uint16_t>(*this, column); }
uint32_t Statement::get_u32(int column) const { return narrow<uint32_t>(*this, column); }

bool Statement::get_bool(int column) const { return get_i64(column) != 0; }

double Statement::get_f64(int column) const {
  const int type = column_type(column);
  // Integers are let through because a column without REAL affinity stores 2 as an integer; it
  // reads as 2.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) invalid_type(column);
  return sqlite3_column_double(stmt_, column);
}

std::string_view Statement::get_text_view(int column) const {
  if (column_type(column) != SQLITE_TEXT) invalid_type(column);
  // The text is fetched before its size, since fetching may convert the value and the size must be
  // that of the UTF-8 form. Taking the length from SQLite also keeps any embedded zero bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  std::string_view value(text ? text : "", text ? static_cast<size_t>(size) : 0);
  if (!is_valid_utf8(value)) throw AppError::db("Invalid UTF-8 in column " + column_name(column));
  return value;
}

std::string Statement::get_text(int column) const { return std::string(get_text_view(column)); }

std::optional<std::string> Statement::get_opt_text(int column) const {
  if (column_type(column) == SQLITE_NULL) return std::nullopt;
  return get_text(column);
}

std::vector<uint8_t> Statement::get_blob(int column) const {
  const int type = column_type(column);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) invalid_type(column);
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::vector<uint8_t>(data, data + size);
}

Connection Connection::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // The handle gets its owner before rc is looked at: SQLite usually returns one even when opening
  // fails, and it must be closed after its message is read. It is null when no memory could be
  // had, and then only rc can explain the failure.
  Connection conn(db);
  if (rc != SQLITE_OK) {
    if (!db) throw AppError::db(sqlite3_errstr(rc));
    fail(db);
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  return conn;
}

Connection Connection::open(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                             SQLITE_OPEN_NOMUTEX);
}

Connection Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

void Connection::close() {
  cached_.clear();  // finalized before their connection closes
  // A null handle is ignored, so closing a moved-from connection does nothing. If a Statement from
  // prepare is still alive, the v2 call delays the real close until that statement is finalized.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Connection::~Connection() { close(); }

namespace {

// Numbers start at 1, so a default ChangeStamp, with connection 0, equals no stamp taken from a
// connection. The counter is atomic because connections may be opened on several threads.
uint64_t next_serial() {
  static std::atomic<uint64_t> opened{0};
  return ++opened;
}

}  // namespace

Connection::Connection(sqlite3* db) : db_(db), serial_(next_serial()) {}

void Connection::replace_with(Connection& source) {
  sqlite3_backup* copy = sqlite3_backup_init(db_, "main", source.db_, "main");
  if (copy == nullptr) fail(db_);
  // A count of -1 copies all remaining pages in this one step.
  const int stepped = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  // A busy or locked step is not reported by finish, which then returns SQLITE_OK, so the step's
  // own code supplies the message. Other failures come back from finish and are recorded on the
  // destination, db_.
  if (stepped != SQLITE_DONE && finished == SQLITE_OK) throw AppError::db(sqlite3_errstr(stepped));
  if (finished != SQLITE_OK) fail(db_);
  // The rows are another database's now, which no count of changes shows.
  serial_ = next_serial();
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), serial_(other.serial_), cached_(std::move(other.cached_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle and its cached statements are released before the new ones are taken; the
    // self-assignment test keeps this from closing the connection being assigned.
    close();
    db_ = other.db_;
    serial_ = other.serial_;
    cached_ = std::move(other.cached_);
    other.db_ = nullptr;
  }
  return *this;
}

CachedStatement Connection::prepare_cached(std::string_view sql) {
  auto found = cached_.find(sql);
  // The map owns each Statement through a pointer, so borrowed references survive later
  // insertions. If preparing throws, nothing has been added to the cache.
  if (found == cached_.end()) found = cached_.emplace(std::string(sql), std::make_unique<Statement>(db_, sql)).first;
  return CachedStatement(*found->second);
}

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise. It stops at the first
  // failing statement; outside a transaction, the earlier ones stay applied.
  const std::string text(sql);
  check(db_, sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
ChangeStamp Connection::change_stamp() {
  // data_version does not move for this connection's own commits, so its total of changed rows is
  // added. Both counters mean something only within one connection, hence the serial.
  auto version = prepare("PRAGMA data_version");
  version.step();
  return ChangeStamp{serial_, version.get_i64(0), sqlite3_total_changes64(db_)};
}

// Autocommit is off between BEGIN and its end. Some errors make SQLite roll back by itself, so
// transaction asks here before sending ROLLBACK.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace kavel::sqlite
