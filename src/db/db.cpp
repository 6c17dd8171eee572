#include "db/db.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/home_path.h"
#include "common/private_paths.h"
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

}  // namespace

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

  const std::filesystem::path target = data_dir / kDatabaseFileName;
  if (!path_exists(target)) {
    if (auto candidate = legacy_candidate(data_dir)) {
      import_legacy(*candidate, target);
    } else {
      create_fresh(target);
    }
  }
  // However the catalogue came (made in place, or left readable by an
  // earlier build), it and its companions are the user's alone.
  create_private(target);
  for (const char* suffix : {"-wal", "-shm"})
    if (int error = make_private_file(target.string() + suffix, false)) throw AppError::io(error);

  sqlite::Connection conn = sqlite::Connection::open(target);
  conn.exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
  migrate(conn);
  return std::make_unique<Db>(std::move(conn));
}

std::filesystem::path app_data_dir() { return xdg_data_home() / "dev.dovrin.app"; }

}  // namespace kavel
