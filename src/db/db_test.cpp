/*
 * Runs init_db against real directories and checks what it leaves on disk: schema, version,
 * imported rows, file modes, and which exception each unusable catalogue raises. Tests first
 * prepare a directory, often with a fixture script or a deliberately spoiled file, then call
 * init_db and inspect the outcome. Content is mostly read back through the external sqlite3
 * program, so a fault in the project's own SQLite wrapper cannot hide itself. Where the file is
 * queried or compared afterwards, the returned Db is usually dropped first, which closes its
 * connection; tests of -wal and -shm modes keep it open instead.
 */
#include "db/db.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavel {
namespace {

using dovrin_test::TempDir;
using dovrin_test::fixture;
using dovrin_test::run_program;

// Asks the real sqlite3 program, not our own code.
std::string sqlite3_query(const std::filesystem::path& db, const std::string& sql) {
  auto result = run_program({"sqlite3", "-batch", db.string(), sql});
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string. After a failed query the caller still gets whatever was printed, so its
  // own comparison usually fails too.
  EXPECT_EQ(result.exit_code, 0) << sql;
  return result.output;
}

void sqlite3_script(const std::filesystem::path& db, const std::filesystem::path& script) {
  auto result = run_program({"sqlite3", "-batch", db.string()}, dovrin_test::read_file(script));
  // ASSERT leaves only this helper, not the calling test, which goes on with a half-filled
  // database and reports further failures.
  ASSERT_EQ(result.exit_code, 0) << script;
}

// Rows as sqlite3 prints them by default: columns joined by a bar, one row to a line. The order
// must match that of kObjectsQuery, so a new table or index goes into its sorted place, with
// sqlite_sequence kept at the end.
constexpr const char* kExpectedObjects =
    "index|idx_commands_project\n"
    "index|idx_env_vars_project\n"
    "index|idx_notes_project\n"
    "index|idx_ports_project\n"
    "index|idx_project_tags_project\n"
    "index|idx_project_tags_tag\n"
    "index|idx_runs_project\n"
    "index|idx_sessions_project\n"
    "index|idx_tech_stacks_project\n"
    "table|ai_summaries\n"
    "table|app_settings\n"
    "table|command_runs\n"
    "table|deployments\n"
    "table|note_images\n"
    "table|project_commands\n"
    "table|project_env_vars\n"
    "table|project_notes\n"
    "table|project_ports\n"
    "table|project_startup_sequences\n"
    "table|project_startup_steps\n"
    "table|project_tags\n"
    "table|project_tech_stacks\n"
    "table|projects\n"
    "table|tags\n"
    "table|work_sessions\n"
    "table|sqlite_sequence\n";

// The comparison in ORDER BY is 0 for ordinary objects and 1 for sqlite_sequence, which therefore
// sorts last. Indexes SQLite makes by itself for UNIQUE and PRIMARY KEY constraints are filtered
// out, since their names are not chosen by the schema.
constexpr const char* kObjectsQuery =
    "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' "
    "ORDER BY name = 'sqlite_sequence', type, name;";

TEST(InitDb, FreshDirectoryGetsTheCurrentSchema) {
  TempDir tmp;
  // Neither "share" nor the folder below it exists yet, so init_db has to create the parents as
  // well.
  const auto data_dir = tmp / "share" / "dev.dovrin.app";
  { auto db = init_db(data_dir); }
  const auto file = data_dir / "dovrin.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Built under a name of its own, then put in place: nothing else is left.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    // The -wal and -shm files belong to WAL mode and may or may not remain after closing, so they
    // are allowed but not required.
    EXPECT_TRUE(name == "dovrin.sqlite3" || name == "dovrin.sqlite3-wal" || name == "dovrin.sqlite3-shm")
        << name;
  }
  EXPECT_EQ(sqlite3_query(file, "PRAGMA user_version;"), "5\n");
  EXPECT_EQ(sqlite3_query(file, "PRAGMA journal_mode;"), "wal\n");
  EXPECT_EQ(sqlite3_query(file, kObjectsQuery), kExpectedObjects);
  // The appended columns come last.
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM pragma_table_info('projects') ORDER BY cid DESC LIMIT 1;"),
            "is_favorite\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM pragma_table_info('project_notes') ORDER BY cid DESC LIMIT 1;"),
            "completed_at\n");
  // Tags are one per name whatever its case, found in any case, and dated.
  EXPECT_EQ(sqlite3_query(file, "INSERT INTO tags (name) VALUES ('Rust');"
                                "INSERT OR IGNORE INTO tags (name) VALUES ('rUST');"
                                "SELECT count(*), min(name) FROM tags WHERE name = 'RUST';"
                                "SELECT created_at >= datetime('now', '-1 day') FROM tags;"),
            "1|Rust\n1\n");
  // Without OR IGNORE the unique constraint has to make the program fail. run_program is called
  // directly because sqlite3_query would count the nonzero exit as a test failure.
  const auto second = run_program({"sqlite3", "-batch", file.string(), "INSERT INTO tags (name) VALUES ('RUST');"});
  EXPECT_NE(second.exit_code, 0) << "a second tag differing only in case was stored";
}

TEST(InitDb, ConnectionHasForeignKeysAndBusyTimeout) {
  TempDir tmp;
  auto db = init_db(tmp.path());
  // Both settings belong to a connection and are not stored in the file, so they must be asked of
  // this connection; the sqlite3 program would report its own. The guard is declared after db and
  // so releases the mutex before the Db that owns it is destroyed.
  auto conn = db->lock();
  auto fk = conn->prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(fk.step());
  EXPECT_EQ(fk.get_i64(0), 1);
  auto timeout = conn->prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(timeout.step());
  // The timeout is in milliseconds, so a statement waits up to five seconds for another
  // connection's lock.
  EXPECT_EQ(timeout.get_i64(0), 5000);
}

TEST(InitDb, Version2MigratesKeepingEveryRow) {
  TempDir tmp;
  const auto file = tmp / "dovrin.sqlite3";
  // The file must exist before init_db runs, so that it is opened and migrated in place and not
  // created anew.
  sqlite3_script(file, fixture("db/version2.sql"));
  { auto db = init_db(tmp.path()); }
  EXPECT_EQ(sqlite3_query(file, "PRAGMA user_version;"), "5\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT id, name, local_path, is_favorite FROM projects ORDER BY id;"),
            "1|alpha|/home/me/alpha|1\n2|beta|/home/me/beta|0\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT project_id, command FROM project_commands;"), "1|npm run dev\n");
  // The last column prints 1 when completed_at is null: migration must not mark an old note as
  // completed.
  EXPECT_EQ(sqlite3_query(file, "SELECT title, body, completed_at IS NULL FROM project_notes;"),
            "todo|fix the build|1\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT key, value FROM app_settings;"), "language|ja\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM pragma_table_info('projects') ORDER BY cid DESC LIMIT 1;"),
            "is_favorite\n");
  // A migrated database has to end with the same tables and indexes as a fresh one, so both are
  // compared with the same list.
  EXPECT_EQ(sqlite3_query(file, kObjectsQuery), kExpectedObjects);
}

TEST(InitDb, NewerVersionIsOpenedUnchanged) {
  TempDir tmp;
  const auto file = tmp / "dovrin.sqlite3";
  // Version 6 is one above the 5 the other tests expect. Had any migration step run, its tables
  // would appear beside "future" or the version would have changed.
  sqlite3_query(file, "CREATE TABLE future (x); PRAGMA user_version = 6;");
  { auto db = init_db(tmp.path()); }
  EXPECT_EQ(sqlite3_query(file, "PRAGMA user_version;"), "6\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM sqlite_master;"), "future\n");
}

TEST(InitDb, LegacyDatabaseIsImportedOnceAndMigrated) {
  TempDir tmp;
  const auto data_dir = tmp / "dev.dovrin.app";
  const auto legacy = data_dir / "predovrin.sqlite3";
  std::filesystem::create_directories(data_dir);
  sqlite3_script(legacy, fixture("db/version2.sql"));
  // The second script builds on the first and brings the legacy file to version 3, which is
  // checked again after the import.
  sqlite3_script(legacy, fixture("db/version3_extra.sql"));
  // A copy in an earlier build's folder must be ignored: the data directory's comes first.
  const auto sibling = tmp / "dev.dovrin.desktop" / "dovrin.sqlite3";
  std::filesystem::create_directories(sibling.parent_path());
  sqlite3_query(sibling, "CREATE TABLE wrong (x);");

  { auto db = init_db(data_dir); }
  const auto file = data_dir / "dovrin.sqlite3";
  EXPECT_EQ(sqlite3_query(file, "PRAGMA user_version;"), "5\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM projects ORDER BY id;"), "alpha\nbeta\n");
  // Joining through project_tags shows that the link still points at the right project and tag,
  // not merely that both rows were copied.
  EXPECT_EQ(sqlite3_query(file, "SELECT p.name, t.name FROM project_tags pt JOIN projects p ON p.id = pt.project_id JOIN tags t ON t.id = pt.tag_id;"),
            "alpha|work\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT count(*) FROM sqlite_master WHERE name='wrong';"), "0\n");
  // The legacy file is left as it was.
  EXPECT_EQ(sqlite3_query(legacy, "PRAGMA user_version;"), "3\n");

  // Once the target exists, a changed legacy file is never imported again.
  sqlite3_query(legacy, "INSERT INTO projects (name, local_path) VALUES ('gamma', '/g');");
  { auto db = init_db(data_dir); }
  EXPECT_EQ(sqlite3_query(file, "SELECT name FROM projects ORDER BY id;"), "alpha\nbeta\n");
}

TEST(InitDb, EarlierBuildsFolderIsSearchedWhenTheDataDirectoryHasNone) {
  TempDir tmp;
  // The earlier folder is a sibling of the data directory, under the same parent, and the data
  // directory itself does not exist yet.
  const auto sibling = tmp / "dev.predovrin.app" / "predovrin.sqlite3";
  std::filesystem::create_directories(sibling.parent_path());
  sqlite3_script(sibling, fixture("db/version2.sql"));
  { auto db = init_db(tmp / "dev.dovrin.app"); }
  EXPECT_EQ(sqlite3_query(tmp / "dev.dovrin.app" / "dovrin.sqlite3", "SELECT count(*) FROM projects;"),
            "2\n");
}

TEST(InitDb, CandidateThatIsNotADatabaseFails) {
  TempDir tmp;
  // The content has the length of a plausible page but lacks the SQLite header, so the file is
  // found as a candidate and fails only when it is read as a database.
  dovrin_test::write_file(tmp / "predovrin.sqlite3", std::string(4096, 'x'));
  try {
    init_db(tmp.path());
    FAIL() << "expected an error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Db);
    EXPECT_EQ(e.text(), "database error: file is not a database");
  }
}

TEST(InitDb, DataDirectoryThatCannotBeCreatedIsAnIoError) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed, so creating the directory fails with
  // ENOTDIR, which is error 20 on Linux.
  dovrin_test::write_file(tmp / "file", "not a folder");
  try {
    init_db(tmp / "file" / "dev.dovrin.app");
    FAIL() << "expected an error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
    EXPECT_EQ(e.text(), "io error: Not a directory (os error 20)");
  }
}

// Call this while a connection to the catalogue is open: closing the last one normally removes
// -wal and -shm, and their modes could then not be read. The empty suffix stands for the database
// file itself.
void expect_private_catalogue(const std::filesystem::path& data_dir) {
  EXPECT_EQ(dovrin_test::mode_of(data_dir), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(dovrin_test::mode_of(data_dir.string() + "/dovrin.sqlite3" + suffix), 0600u) << suffix;
}

TEST(InitDb, ANewCatalogueAndTheFoldersMadeForItArePrivateWhateverTheUmask) {
  struct Case {
    const char* name;
    mode_t umask;
    bool legacy;  // imported from an earlier build's folder
  };
  // A umask only takes bits away. With 022 a folder requested as 0777 becomes 0755, with 0 it
  // stays 0777, and with 0277 it becomes 0500, which denies the owner writing. Reaching 0700 in
  // each case therefore takes more than relying on the umask.
  for (const Case& c : {Case{"usual umask", 022, false}, Case{"no umask", 0, false},
                        Case{"a umask that takes the owner's bits", 0277, false},
                        Case{"imported", 022, true}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto share = tmp / "home/.local/share";
    if (c.legacy) {
      const auto sibling = share / "dev.predovrin.app" / "predovrin.sqlite3";
      std::filesystem::create_directories(sibling.parent_path());
      sqlite3_script(sibling, fixture("db/version2.sql"));
    }
    const mode_t existing = dovrin_test::mode_of(tmp.path());
    // Set after the legacy fixture is written, so that the mask affects what init_db creates and
    // not the preparation.
    dovrin_test::ScopedUmask mask(c.umask);
    // Kept in a variable to the end of the round, so that -wal and -shm exist when their modes are
    // checked.
    auto db = init_db(share / "dev.dovrin.app");
    expect_private_catalogue(share / "dev.dovrin.app");
    EXPECT_EQ(dovrin_test::mode_of(tmp.path()), existing) << "a folder that was there is left as it was";
    // In the imported case the test itself made these folders before the call, so they count as
    // existing ones and their modes are not init_db's to change.
    if (!c.legacy) {
      for (const char* made : {"home", "home/.local", "home/.local/share"})
        EXPECT_EQ(dovrin_test::mode_of(tmp / made), 0700u) << made;
    }
  }
}

TEST(InitDb, AnEarlierBuildsReadableCatalogueIsMadePrivate) {
  TempDir tmp;
  dovrin_test::ScopedUmask mask(022);
  const auto share = tmp / "share";
  const auto data_dir = share / "dev.dovrin.app";
  std::filesystem::create_directories(data_dir);
  // Confirms the starting point: 0777 less the umask 022 is 0755, so a later 0700 can only come
  // from init_db tightening an existing folder.
  ASSERT_EQ(dovrin_test::mode_of(data_dir), 0755u);
  { auto db = init_db(data_dir); }
  // What it left: readable by everyone, a -wal and -shm of a run that ended abruptly.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = data_dir.string() + "/dovrin.sqlite3" + suffix;
    // Only the two side files are written empty. The database keeps its content, because the
    // version is read from it at the end.
    if (*suffix != '\0') dovrin_test::write_file(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  auto db = init_db(data_dir);
  expect_private_catalogue(data_dir);
  EXPECT_EQ(dovrin_test::mode_of(share), 0755u) << "the user's own folder is left as it was";
  EXPECT_EQ(sqlite3_query(data_dir / "dovrin.sqlite3", "PRAGMA user_version;"), "5\n");
}

TEST(InitDb, AFailedImportLeavesNoEmptyCatalogueBehind) {
  TempDir tmp;
  dovrin_test::write_file(tmp / "predovrin.sqlite3", std::string(4096, 'x'));
  EXPECT_THROW(init_db(tmp.path()), AppError);
  // The import runs only while the target is absent, so an empty file left here would make the
  // next start skip the legacy data for good.
  EXPECT_FALSE(std::filesystem::exists(tmp / "dovrin.sqlite3"));
}

// A restore whose process was killed leaves its catalogue built aside; the
// next start removes it, and leaves those of a restore still running.
TEST(InitDb, WhatAKilledRestoreBuiltAsideIsRemoved) {
  TempDir tmp;
  // The child exits at once, which yields a process id that was real but no longer runs. _exit
  // skips the exit handlers and stream flushing inherited from the test process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Until it is waited for, an ended child remains a zombie and its id still counts as taken, so
  // the file named after it could look as if its owner were alive.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const auto data = tmp / "data";
  // The owner's process id is part of the name, as in "dovrin.sqlite3.aside-4321-1" for process
  // 4321. The second file carries this test's own id and so belongs to a running process.
  const auto abandoned = data / (std::string(kDatabaseFileName) + ".aside-" + std::to_string(gone) + "-1");
  const auto running = data / (std::string(kDatabaseFileName) + ".aside-" + std::to_string(getpid()) + "-1");
  dovrin_test::write_file(abandoned, "half a catalogue");
  dovrin_test::write_file(running, "half a catalogue");
  init_db(data);
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(running));
}

TEST(Migrate, FailingStepLeavesNothingOfItselfBehind) {
  TempDir tmp;
  const auto file = tmp / "dovrin.sqlite3";
  sqlite3_script(file, fixture("db/version2.sql"));
  // A table of the name step 3 creates makes that step fail halfway.
  sqlite3_query(file, "CREATE TABLE project_tags (x);");
  EXPECT_THROW(init_db(tmp.path()), AppError);
  // Each step is one transaction, so the version and the tables of step 3 are undone together and
  // the file is still a consistent version 2.
  EXPECT_EQ(sqlite3_query(file, "PRAGMA user_version;"), "2\n");
  EXPECT_EQ(sqlite3_query(file, "SELECT count(*) FROM sqlite_master WHERE name='tags';"), "0\n");
}

}  // namespace
}  // namespace kavel

namespace kavel {
namespace {

using dovrin_test::TempDir;

// The returned Db is dropped at once. Closing its last connection moves the WAL content into the
// main file, so tests can alter or compare that file alone.
std::filesystem::path made_catalogue(const TempDir& tmp) {
  init_db(tmp.path());
  return tmp / kDatabaseFileName;
}

// Overwrites bytes in place and keeps the file's length as long as the range lies inside it, so
// the result is damage and not truncation. An offset past the end makes replace throw
// std::out_of_range.
void damage(const std::filesystem::path& file, std::streamoff offset, size_t size) {
  std::string bytes = dovrin_test::read_file(file);
  bytes.replace(static_cast<size_t>(offset), size, std::string(size, '\x5a'));
  dovrin_test::write_file(file, bytes);
}

TEST(InitDb, AnUnusableCatalogueIsNamedWithoutBeingWritten) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* title;
  };
  // Each case fails at another point. "SQLite format 3" is 15 bytes, far less than the 100-byte
  // header; halving leaves a valid header with pages missing. Offset 2 * 4096 hits the third page,
  // while 100 with size 3996 spares the header and destroys the rest of the first page, up to byte
  // 4096.
  const Case cases[] = {
      {"not a database", [](const auto& f) { dovrin_test::write_file(f, std::string(8192, 'x')); },
       "The catalogue is not a database"},
      {"shorter than a header", [](const auto& f) { dovrin_test::write_file(f, "SQLite format 3"); },
       "The catalogue is not a database"},
      {"cut in half", [](const auto& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); },
       "The catalogue is cut short"},
      {"a page overwritten", [](const auto& f) { damage(f, 2 * 4096, 4096); }, "The catalogue is damaged"},
      {"the schema's page overwritten past its header", [](const auto& f) { damage(f, 100, 3996); },
       "The catalogue is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto file = made_catalogue(tmp);
    c.spoil(file);
    // Read after spoiling, since the promise is that init_db leaves the spoiled file exactly as it
    // found it.
    const std::string before = dovrin_test::read_file(file);
    try {
      init_db(tmp.path());
      ADD_FAILURE() << "expected an error";
    } catch (const CatalogueError& e) {
      EXPECT_EQ(e.problem().title, c.title);
      EXPECT_NE(e.problem().detail.find(file.string()), std::string::npos) << e.problem().detail;
      EXPECT_FALSE(e.problem().advice.empty());
    }
    // Compared inside EXPECT_TRUE, so a failure does not print two whole binary files.
    EXPECT_TRUE(dovrin_test::read_file(file) == before);
  }
}

TEST(InitDb, AReadOnlyCatalogueIsOpenedReadOnlyAndRefusesWritesClearly) {
  TempDir tmp;
  const auto file = made_catalogue(tmp);
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  const std::string before = dovrin_test::read_file(file);
  {
    auto db = init_db(tmp.path());
    EXPECT_TRUE(db->read_only());
    // The guard and the statement end with this block, before the Db, and the connection is closed
    // before the file is compared below.
    auto conn = db->lock();
    auto count = conn->prepare("SELECT count(*) FROM projects");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.get_i64(0), 0);
    try {
      conn->exec("INSERT INTO app_settings (key, value) VALUES ('a', 'b')");
      ADD_FAILURE() << "expected an error";
    } catch (const AppError& e) {
      // rfind with position 0 matches only at the start, so the message may continue after this
      // prefix.
      EXPECT_EQ(e.text().rfind("database error: the catalogue is read-only", 0), 0u) << e.text();
    }
  }
  EXPECT_EQ(dovrin_test::mode_of(file), 0400u);
  EXPECT_TRUE(dovrin_test::read_file(file) == before);
  // Read-only belongs to the one file: a new catalogue in a subfolder of the same directory is
  // writable.
  EXPECT_FALSE(init_db(tmp.path() / "fresh")->read_only());
}

TEST(InitDb, AReadOnlyCatalogueOfAnEarlierVersionIsNotMigrated) {
  TempDir tmp;
  const auto file = tmp / kDatabaseFileName;
  sqlite3_script(file, dovrin_test::fixture("db/version2.sql"));
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  const std::string before = dovrin_test::read_file(file);
  try {
    init_db(tmp.path());
    ADD_FAILURE() << "expected an error";
  } catch (const CatalogueError& e) {
    // Migrating would need writes the file does not permit, so an old read-only catalogue is
    // refused, unlike a current one, which opens for reading.
    EXPECT_EQ(e.problem().title, "The catalogue is read-only and from an earlier version");
  }
  EXPECT_TRUE(dovrin_test::read_file(file) == before);
}

TEST(InitDb, AReadOnlyFolderIsNamedAndLeftReadOnly) {
  TempDir tmp;
  made_catalogue(tmp);
  // Mode 0500 still lets the folder be listed and entered, but no file can be created in it,
  // including the -wal and -shm files that WAL mode needs.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0500), 0);
  try {
    init_db(tmp.path());
    ADD_FAILURE() << "expected an error";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(e.problem().title, "The catalogue's folder is read-only");
  }
  // init_db must not lift the restriction by itself. Write permission is given back afterwards
  // because files in a 0500 folder cannot be deleted.
  EXPECT_EQ(dovrin_test::mode_of(tmp.path()), 0500u);
  ::chmod(tmp.path().c_str(), 0700);
}

}  // namespace
}  // namespace kavel
