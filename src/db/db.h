#pragma once
// The catalogue database: its location, opening, legacy import and
// migrations, and `Db`, the one connection behind a mutex.

#include <filesystem>
#include <mutex>
#include <optional>

#include "db/catalogue_problem.h"
#include "db/sqlite.h"

namespace kavel {

inline constexpr const char* kDatabaseFileName = "dovrin.sqlite3";
inline constexpr const char* kLegacyDatabaseFileName = "predovrin.sqlite3";
// Data directories of earlier builds, searched once for a database to import.
inline constexpr const char* kEarlierIdentifier = "dev.dovrin.desktop";
inline constexpr const char* kEarliestIdentifier = "dev.predovrin.app";

class Db {
 public:
  explicit Db(sqlite::Connection conn, bool read_only = false);

  // Opened read-only because the user made the catalogue so: every write fails.
  bool read_only() const { return read_only_; }

  // The catalogue's file; empty for a database that has none (in memory).
  const std::filesystem::path& file() const { return file_; }

  // Another connection to the catalogue's file, for a long read of one
  // snapshot (a backup): in WAL mode it neither waits for this connection's
  // writers nor holds them up. None for a database without a file.
  std::optional<sqlite::Connection> open_snapshot() const;

  // Holds the lock for the holder's whole statement sequence.
  class Guard {
   public:
    explicit Guard(Db& db) : lock_(db.mutex_), conn_(db.conn_) {}
    sqlite::Connection& operator*() { return conn_; }
    sqlite::Connection* operator->() { return &conn_; }

   private:
    std::unique_lock<std::mutex> lock_;
    sqlite::Connection& conn_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  sqlite::Connection conn_;
  bool read_only_ = false;
  std::filesystem::path file_;
};

// An empty database with the catalogue's schema, version and page size,
// beside its file (in memory for a catalogue without one) and removed when
// this goes: a whole new catalogue is built here, without the catalogue's
// lock, before it replaces the live one's content in one step.
class AsideCatalogue {
 public:
  // Takes the catalogue's lock only to read its schema. Throws AppError.
  explicit AsideCatalogue(Db& db);
  ~AsideCatalogue();
  AsideCatalogue(const AsideCatalogue&) = delete;
  AsideCatalogue& operator=(const AsideCatalogue&) = delete;

  sqlite::Connection& conn() { return conn_; }
  // The catalogue's schema version when this was made.
  int64_t schema_version() const { return schema_version_; }

 private:
  std::filesystem::path file_;  // empty: in memory
  sqlite::Connection conn_;
  int64_t schema_version_ = 0;
};

// Creates the data directory, imports a legacy database once, opens
// "dovrin.sqlite3" and migrates it to the current schema version. A file
// without its owner's write permission is opened read-only. Throws
// CatalogueError, without writing to the file, when it is not a database,
// is damaged or cut short, is held by another program, or its folder is
// read-only; AppError for any other failure.
std::unique_ptr<Db> init_db(const std::filesystem::path& data_dir);

// Brings an open connection up to the current schema, one transaction per step.
void migrate(sqlite::Connection& conn);

// The directory the application keeps its data in:
// $XDG_DATA_HOME/dev.dovrin.app, else ~/.local/share/dev.dovrin.app.
std::filesystem::path app_data_dir();

}  // namespace kavel
