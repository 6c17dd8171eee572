#include "db/db.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/home_path.h"
#include "common/private_paths.h"
#include "db/catalogue_file.h"
#include "db/schema.h"

namespace kavel {

namespace {

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::optional<std::filesystem::path> legacy_candidate(const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> candidates{data_dir / kLegacyDatabaseFileName};
  const std::filesystem::path parent = data_dir.parent_path();
  if (!parent.empty() && parent != data_dir) {
    candidates.push_back(parent / kEarlierIdentifier / kDatabaseFileName);
    candidates.push_back(parent / kEarliestIdentifier / kLegacyDatabaseFileName);
  }
  for (const auto& candidate : candidates) {
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

void remove_database_files(const std::filesystem::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix, ec);
}

// SQLite gives a new database file the mode 0644 less the umask, and its
// -wal and -shm files the database file's mode: a file made first, empty
// and private, keeps all three private.
void create_private(const std::filesystem::path& file) {
  if (int error = make_private_file(file)) throw AppError::io(error);
}

void import_legacy(const std::filesystem::path& source, const std::filesystem::path& target) {
  sqlite::Connection legacy = sqlite::Connection::open(source);
  create_private(target);
  try {
    legacy.prepare("VACUUM INTO ?1").bind(1, sqlite::path_text(target)).run();
  } catch (const AppError&) {
    // Left in place, the empty file would pass for the catalogue next time.
    remove_database_files(target);
    throw;
  }
}

// Makes the file's (or folder's) contents durable; false when that failed.
bool sync_path(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// A new catalogue is built under a name of its own without a sync per step,
// synced once and linked into place; a start cut short leaves no half-made
// file under the real name, and a catalogue another start made first wins.
// Where that cannot be done, the catalogue is simply created in place.
void create_fresh(const std::filesystem::path& target) {
  const std::filesystem::path temp = target.string() + ".new-" + std::to_string(::getpid());
  remove_database_files(temp);
  try {
    create_private(temp);
    sqlite::Connection conn = sqlite::Connection::open(temp);
    conn.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL;");
    migrate(conn);
  } catch (const AppError&) {
    remove_database_files(temp);
    return;
  }
  if (sync_path(temp) && ::link(temp.c_str(), target.c_str()) == 0) sync_path(target.parent_path());
  remove_database_files(temp);
}

int64_t user_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  stmt.step();
  return stmt.get_i64(0);
}

sqlite::Connection open_catalogue(const std::filesystem::path& file, bool read_only) {
  return read_only ? sqlite::Connection::open_read_only(file) : sqlite::Connection::open(file);
}

// What SQLite's result code says is wrong with the file itself; none for
// any other failure.
std::optional<CatalogueProblem> problem_of(int code, const std::filesystem::path& file, const AppError& error) {
  switch (code & 0xff) {
    case SQLITE_NOTADB: return catalogue_problem::not_a_database(file);
    case SQLITE_CORRUPT: return catalogue_problem::damaged(file, error.cause());
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return catalogue_problem::in_use(file);
    default: return std::nullopt;
  }
}

// A damaged page otherwise fails every call that reads it, one by one. The
// quick check reads each page once without matching indexes to their tables
// (as the full integrity check does): linear in the file's size, a few
// milliseconds for a catalogue of thousands of projects.
void check_pages(sqlite::Connection& conn, const std::filesystem::path& file) {
  auto check = conn.prepare("PRAGMA quick_check(1)");
  const std::string verdict = check.step() ? check.get_text(0) : "no answer";
  if (verdict != "ok") throw CatalogueError(catalogue_problem::damaged(file, verdict));
}

sqlite::Connection open_aside(const std::filesystem::path& file) {
  if (file.empty()) return sqlite::Connection::open(":memory:");
  create_private(file);
  return sqlite::Connection::open(file);
}

constexpr std::string_view kAsideMark = ".aside-";

// Where a catalogue is built aside: beside the live one (the same file
// system, the user's alone), under a name no other build takes.
std::filesystem::path aside_file(const Db& db) {
  if (db.file().empty()) return {};
  static std::atomic<uint64_t> made{0};
  return db.file().string() + std::string(kAsideMark) + std::to_string(::getpid()) + "-" + std::to_string(++made);
}

// What a restore cut short (the process killed) left beside the catalogue:
// the files of builds whose process is gone.
void remove_abandoned_asides(const std::filesystem::path& target) {
  const std::string prefix = target.filename().string() + std::string(kAsideMark);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

Db::Db(sqlite::Connection conn, bool read_only) : conn_(std::move(conn)), read_only_(read_only) {
  const char* name = sqlite3_db_filename(conn_.raw(), "main");
  if (name != nullptr) file_ = name;
}

std::optional<sqlite::Connection> Db::open_snapshot() const {
  if (file_.empty()) return std::nullopt;
  return read_only_ ? sqlite::Connection::open_read_only(file_) : sqlite::Connection::open(file_);
}

AsideCatalogue::AsideCatalogue(Db& db) : file_(aside_file(db)), conn_(open_aside(file_)) {
  std::vector<std::string> schema;
  int64_t page_size = 0;
  {
    auto live = db.lock();
    schema_version_ = user_version(*live);
    auto size = live->prepare("PRAGMA page_size");
    if (size.step()) page_size = size.get_i64(0);
    // Tables first, in the order they were made, then what belongs to them;
    // SQLite makes its own (sqlite_sequence, automatic indexes) itself.
    auto query = live->prepare(
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY type <> 'table', rowid");
    while (query.step()) schema.push_back(query.get_text(0));
  }
  try {
    // Nothing here needs to survive a crash: the copy into place is the
    // live catalogue's own transaction. Pages of the live size copy as they are.
    conn_.exec("PRAGMA page_size = " + std::to_string(page_size) +
               "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    for (const std::string& sql : schema) conn_.exec(sql);
    conn_.exec("PRAGMA user_version = " + std::to_string(schema_version_));
  } catch (...) {
    conn_ = sqlite::Connection::open(":memory:");
    if (!file_.empty()) remove_database_files(file_);
    throw;
  }
}

AsideCatalogue::~AsideCatalogue() {
  conn_ = sqlite::Connection::open(":memory:");  // closes the file first
  if (!file_.empty()) remove_database_files(file_);
}

void migrate(sqlite::Connection& conn) {
  const int64_t version = user_version(conn);
  if (version >= migration_steps().back().version) return;
  // The steps and the version number commit together, so an interrupted
  // start never leaves half a step applied; one commit (one sync) for all
  // keeps the first start quick.
  sqlite::transaction(conn, [&] {
    for (const MigrationStep& step : migration_steps()) {
      if (version >= step.version) continue;
      conn.exec(step.sql);
      conn.exec("PRAGMA user_version = " + std::to_string(step.version));
    }
  });
}

std::unique_ptr<Db> init_db(const std::filesystem::path& data_dir) {
  if (int error = make_private_dir(data_dir)) throw AppError::io(error);
  // SQLite keeps the journal beside the catalogue, so even reading needs a
  // folder it can write in.
  if (!catalogue_file::writable(data_dir)) throw CatalogueError(catalogue_problem::folder_read_only(data_dir));

  const std::filesystem::path target = data_dir / kDatabaseFileName;
  remove_abandoned_asides(target);
  if (!path_exists(target)) {
    if (auto candidate = legacy_candidate(data_dir)) {
      import_legacy(*candidate, target);
    } else {
      create_fresh(target);
    }
  }
  if (auto problem = catalogue_file::header_problem(target)) throw CatalogueError(*problem);
  // However the catalogue came (made in place, or left readable by an
  // earlier build), it and its companions are the user's alone.
  create_private(target);
  for (const char* suffix : {"-wal", "-shm"})
    if (int error = make_private_file(target.string() + suffix, false)) throw AppError::io(error);

  const bool read_only = !catalogue_file::writable(target);
  sqlite::Connection conn = open_catalogue(target, read_only);
  try {
    conn.exec("PRAGMA foreign_keys = ON");
    // With WAL, NORMAL syncs at checkpoints instead of at every commit (a
    // rescan commits once per project): a crashed or killed process loses
    // no commit, a power cut at most the commits since the last checkpoint.
    if (!read_only) conn.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    check_pages(conn, target);
    if (read_only) {
      if (user_version(conn) < migration_steps().back().version)
        throw CatalogueError(catalogue_problem::read_only_needs_upgrade(target));
    } else {
      migrate(conn);
      // Another program's write lock would otherwise show as a failure of
      // whatever the user does first.
      conn.exec("BEGIN IMMEDIATE; COMMIT;");
    }
  } catch (const AppError& e) {
    if (auto problem = problem_of(sqlite3_extended_errcode(conn.raw()), target, e)) throw CatalogueError(*problem);
    throw;
  }
  return std::make_unique<Db>(std::move(conn), read_only);
}

std::filesystem::path app_data_dir() { return xdg_data_home() / "dev.dovrin.app"; }

}  // namespace kavel
