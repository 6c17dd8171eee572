#include "db/db.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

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

void import_legacy(const std::filesystem::path& source, const std::filesystem::path& target) {
  sqlite::Connection legacy = sqlite::Connection::open(source);
  legacy.prepare("VACUUM INTO ?1").bind(1, sqlite::path_text(target)).run();
}

int64_t user_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  stmt.step();
  return stmt.get_i64(0);
}

}  // namespace

void migrate(sqlite::Connection& conn) {
  const int64_t version = user_version(conn);
  for (const MigrationStep& step : migration_steps()) {
    if (version >= step.version) continue;
    // A step and its version number commit together, so an interrupted
    // start never leaves half a step applied.
    sqlite::transaction(conn, [&] {
      conn.exec(step.sql);
      conn.exec("PRAGMA user_version = " + std::to_string(step.version));
    });
  }
}

std::unique_ptr<Db> init_db(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) throw AppError::io(ec.value());

  const std::filesystem::path target = data_dir / kDatabaseFileName;
  if (!path_exists(target)) {
    if (auto candidate = legacy_candidate(data_dir)) import_legacy(*candidate, target);
  }

  sqlite::Connection conn = sqlite::Connection::open(target);
  conn.exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
  migrate(conn);
  return std::make_unique<Db>(std::move(conn));
}

std::filesystem::path app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "/") / ".local" / "share";
  }
  return base / "dev.dovrin.app";
}

}  // namespace kavel
