#include "commands/projects/backup.h"

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <limits>

#include "commands/projects/notes.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/projects/settings.h"
#include "commands/projects/store_fixture.h"
#include "test_wait.h"

namespace kavel {
namespace {

using nlohmann::json;

const char* const kTableNames[] = {
    "ai_summaries", "app_settings", "command_runs", "deployments", "note_images", "project_commands",
    "project_env_vars", "project_notes", "project_ports", "project_startup_sequences", "project_startup_steps",
    "project_tags", "project_tech_stacks", "projects", "tags", "work_sessions",
};

// The backup with its creation time blanked, for comparing two backups.
std::string without_time(std::string backup) {
  json doc = json::parse(backup);
  const std::string stamp = "\"created_at\": " + doc["created_at"].dump();
  return backup.replace(backup.find(stamp), stamp.size(), "\"created_at\": \"\"");
}

class BackupTest : public StoreTest {
 protected:
  void fill() {
    ProjectInput in;
    in.name = "Shöp \"1\"";
    in.local_path = "/p/shop";
    int64_t p = create_project(db, in).id;
    add_project_tag(db, p, "web");
    CommandInput cmd;
    cmd.name = "dev";
    cmd.command = "npm run dev";
    create_project_command(db, p, cmd);
    add_project_port(db, p, 3000, "web");
    sync_env_vars(db, p, {{"API_KEY", true, ".env", false}});
    create_project_note(db, p, "t", "line\nbreak", "general");
    start_work_session(db, p);
    set_setting(db, "theme", "dark");
    insert_note_image(db, "image/png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    exec("INSERT INTO project_tech_stacks (project_id, name) VALUES (1, 'React');"
         "INSERT INTO command_runs (project_id, command, exit_code) VALUES (1, 'x', -1);"
         "INSERT INTO deployments (project_id, provider, last_deployed_at) VALUES (1, 'fly', '2024-01-01');"
         "INSERT INTO ai_summaries (project_id, summary_type) VALUES (1, 's');"
         "INSERT INTO project_startup_sequences (project_id, name) VALUES (1, 'seq');"
         "INSERT INTO project_startup_steps (sequence_id, name) VALUES (1, 'step');");
  }

  std::string restore_error(const std::string& text) {
    return error_of([&] { restore_backup(db, text); });
  }

  // Whether page calls are answered while `long_call` (given a number of
  // notes) runs on a thread of its own: `started` says it is underway, and
  // `went_on` (given whether it has ended) that it went on after the calls
  // were answered. An attempt that ended first (a fast machine) proves
  // nothing and is made again with twice the notes.
  template <class Started, class WentOn, class Call>
  static bool answered_during(Db& db, int notes, Started started, WentOn went_on, Call long_call) {
    for (int attempt = 0; attempt < 3; ++attempt, notes *= 2) {
      std::atomic<bool> ended{false};
      auto running = std::async(std::launch::async, [&] {
        long_call(notes);
        ended = true;
      });
      EXPECT_TRUE(test_wait::until([&] { return started() || ended; }, "the long call to start"));
      for (int call = 0; call < 3; ++call) EXPECT_TRUE(list_all_tags(db).empty());
      const bool during = went_on(ended);
      running.get();
      if (during) return true;
    }
    return false;
  }

  // A valid document of a fresh database, with one change applied.
  std::string document(const std::function<void(json&)>& change) {
    json doc = json::parse(create_backup(db, "1.0"));
    change(doc);
    return doc.dump();
  }
};

TEST_F(BackupTest, FreshDatabaseHasSixteenEmptyTables) {
  const std::string backup = create_backup(db, "0.1.0");
  json doc = json::parse(backup);
  std::string expected = "{\n  \"app_version\": \"0.1.0\",\n  \"created_at\": " + doc["created_at"].dump() +
                         ",\n  \"format\": \"dovrin-backup\",\n  \"schema_version\": 5,\n  \"tables\": {\n";
  for (size_t i = 0; i < std::size(kTableNames); ++i) {
    expected += std::string("    \"") + kTableNames[i] + "\": []" + (i + 1 < std::size(kTableNames) ? ",\n" : "\n");
  }
  expected += "  },\n  \"version\": 1\n}";
  EXPECT_EQ(backup, expected);
}

TEST_F(BackupTest, LayoutIsThatOfSortedIndentedJson) {
  fill();
  const std::string backup = create_backup(db, "v");
  EXPECT_EQ(backup, json::parse(backup).dump(2));  // sorted keys, two blanks, ": ", no final newline
  json doc = json::parse(backup);
  EXPECT_EQ(doc["tables"]["note_images"][0]["data"], "iVBORw0KGgoA/w==");
  EXPECT_EQ(doc["tables"]["projects"][0]["name"], "Shöp \"1\"");
  EXPECT_EQ(doc["tables"]["projects"][0].begin().key(), "admin_url");
  EXPECT_NE(backup.find("Shöp"), std::string::npos);  // UTF-8 kept, not escaped
}

TEST_F(BackupTest, RestoreIntoAFreshDatabaseGivesTheSameBackup) {
  fill();
  const std::string backup = create_backup(db, "v");
  dovrin_test::TempDir other_dir;
  auto other = init_db(other_dir / "data");
  RestoreSummary summary = restore_backup(*other, backup);
  EXPECT_EQ(json_of(summary), R"({"tables":16,"rows":16})");
  EXPECT_EQ(without_time(create_backup(*other, "v")), without_time(backup));
  EXPECT_EQ(get_note_image(*other, 1), get_note_image(db, 1));
}

TEST_F(BackupTest, RefusalsBeforeAnythingChanges) {
  fill();
  const std::string before = sqlite3(".dump");
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"{", "Invalid JSON: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
      {std::string(100000, '['), "Invalid JSON: the document nests deeper than 512 levels."},
      {"[]", "This file is not a Dovrin backup."},
      {R"({"format":"other"})", "This file is not a Dovrin backup."},
      {R"({"format":"dovrin-backup"})", "Unsupported backup version."},
      {R"({"format":"dovrin-backup","version":1.0})", "Unsupported backup version."},
      {R"({"format":"dovrin-backup","version":2,"schema_version":5,"tables":{}})", "Unsupported backup version."},
      {R"({"format":"dovrin-backup","version":"1"})", "Unsupported backup version."},
      {R"({"format":"dovrin-backup","version":1,"tables":[]})", "Backup file is missing table data."},
      {R"({"format":"dovrin-backup","version":1,"tables":{}})",
       "Backup database version (unknown) does not match this app (5). Restore aborted."},
      {R"({"format":"dovrin-backup","version":1,"schema_version":4,"tables":{}})",
       "Backup database version (4) does not match this app (5). Restore aborted."},
      {R"({"format":"dovrin-backup","version":1,"schema_version":5.0,"tables":{}})",
       "Backup database version (unknown) does not match this app (5). Restore aborted."},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_error(c.text), c.error) << c.text;
  EXPECT_EQ(sqlite3(".dump"), before);
}

TEST_F(BackupTest, FailuresInsideTheReplacementRollBack) {
  fill();
  const std::string before = sqlite3(".dump");
  auto with_rows = [&](const char* table, const char* rows) {
    return document([&](json& doc) { doc["tables"][table] = json::parse(rows); });
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {with_rows("tags", "[5]"), "Invalid row in table tags."},
      {with_rows("note_images", R"([{"id":1,"mime":"image/png","data":"Zm9v!"}])"),
       "Invalid base64 blob: Invalid symbol 33, offset 4."},
      {with_rows("tags", R"([{"id":1,"name":"a"},{"id":2,"name":"A"}])"),
       "database error: UNIQUE constraint failed: tags.name"},
      {with_rows("tags", R"([{"id":1,"name":null}])"), "database error: NOT NULL constraint failed: tags.name"},
      // Column names are taken from the schema only.
      {with_rows("tags", R"([{"id":1,"name\") VALUES (1, 'x'); --":"a"}])"),
       "Backup table tags has an unknown column \"name\\\") VALUES (1, 'x'); --\". Restore aborted."},
      {with_rows("tags", R"([{"id":1,"colour":"red"}])"),
       "Backup table tags has an unknown column \"colour\". Restore aborted."},
      // A row whose parent is missing is refused rather than stored dangling.
      {with_rows("project_ports", R"([{"id":1,"project_id":77,"port":80}])"),
       "Backup row 1 of table project_ports refers to a missing row of projects. Restore aborted."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_error(c.text), c.error);
    EXPECT_EQ(sqlite3(".dump"), before);
    auto conn = db.lock();
    auto fk = conn->prepare("PRAGMA foreign_keys");
    fk.step();
    EXPECT_EQ(fk.get_i64(0), 1);
  }
}

TEST_F(BackupTest, TablesMissingFromTheDocumentAreEmptiedToo) {
  const std::string text = document([](json& doc) {
    for (const char* table : {"tags", "project_tags", "app_settings"}) doc["tables"].erase(table);
  });
  fill();
  restore_backup(db, text);
  EXPECT_EQ(sqlite3("SELECT (SELECT count(*) FROM tags), (SELECT count(*) FROM project_tags), "
                    "(SELECT count(*) FROM app_settings), (SELECT count(*) FROM projects)"),
            "0|0|0|0\n");
}

TEST_F(BackupTest, RowsAndValuesAsTheDocumentGivesThem) {
  const std::string text = document([](json& doc) {
    doc["tables"].erase("tags");
    doc["tables"]["unknown_table"] = json::array({{{"x", 1}}});
    doc["tables"]["app_settings"] = json::parse(
        R"([{}, {"key":"list","value":["a",{"b":1}]}, {"key":"flag","value":true}, {"key":"big","value":18446744073709551615}, {"key":"f","value":2.5}])");
    doc["tables"]["note_images"] = json::parse(R"([{"id":3,"mime":"image/png","data":""}])");
  });
  EXPECT_EQ(json_of(restore_backup(db, text)), R"({"tables":16,"rows":5})");
  EXPECT_EQ(sqlite3("SELECT key, value, typeof(value) FROM app_settings ORDER BY key"),
            "big|1.84467440737096e+19|text\nf|2.5|text\nflag|1|text\nlist|[\"a\",{\"b\":1}]|text\n");
  EXPECT_EQ(sqlite3("SELECT id, length(data), typeof(data) FROM note_images"), "3|0|blob\n");
}

// A remote's user-info (a token) neither leaves in a backup nor comes in
// with one an older version wrote.
TEST_F(BackupTest, RemoteAddressesGoAndComeWithoutTheirUserInfo) {
  fill();
  exec("UPDATE projects SET github_url = 'https://alice:ghp_SECRETTOKEN123@github.com/alice/app', "
       "production_url = 'https://u:p@prod.example'");
  const std::string backup = create_backup(db, "1.0");
  EXPECT_EQ(backup.find("ghp_SECRETTOKEN123"), std::string::npos);
  const json row = json::parse(backup)["tables"]["projects"][0];
  EXPECT_EQ(row["github_url"], "https://github.com/alice/app");
  EXPECT_EQ(row["production_url"], "https://u:p@prod.example");  // not a remote: as stored

  const std::string old = document([](json& doc) {
    doc["tables"]["projects"] = json::parse(
        R"([{"id":1,"name":"a","local_path":"/a","github_url":"https://ghp_SECRETTOKEN123@github.com/alice/app@v2"}])");
  });
  restore_backup(db, old);
  EXPECT_EQ(sqlite3("SELECT github_url FROM projects"), "https://github.com/alice/app@v2\n");
}

TEST_F(BackupTest, ReadsTheDocumentAsOneStream) {
  fill();
  const std::string before = sqlite3(".dump");
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      // The checks keep their order wherever the members stand.
      {R"({"tables":{"tags":[5]},"version":2,"format":"dovrin-backup","schema_version":5})",
       "Unsupported backup version."},
      {R"({"tables":{"tags":[5]},"version":1,"format":"dovrin-backup","schema_version":4})",
       "Backup database version (4) does not match this app (5). Restore aborted."},
      {R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{"tags":[{"id":1,"name":"a"}]},)",
       "Invalid JSON: parse error at line 1, column 98: syntax error while parsing object key - unexpected end of "
       "input; expected string literal"},
      // The first failing table in table order, not in document order.
      {R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{"tags":[{"id":1,"colour":1}],"app_settings":[7]}})",
       "Invalid row in table app_settings."},
      // Of two equal keys the later one counts.
      {R"({"format":"dovrin-backup","format":"other","version":1,"schema_version":5,"tables":{}})",
       "This file is not a Dovrin backup."},
      {R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{},"tables":[]})",
       "Backup file is missing table data."},
      {R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{"tags":[{"id":1,"name":"a"}],"tags":[2]}})",
       "Invalid row in table tags."},
      {std::string(R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{"app_settings":[{"key":"k","value":)") +
           std::string(100000, '[') + std::string(100000, ']') + "}]}}",
       "Invalid JSON: the document nests deeper than 512 levels."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_error(c.text), c.error) << c.text.substr(0, 200);
    EXPECT_EQ(sqlite3(".dump"), before);
  }
  // A later member of the same table replaces the earlier rows.
  const std::string twice = R"({"format":"dovrin-backup","version":1,"schema_version":5,"tables":{)"
                            R"("tags":[5],"tags":[{"id":1,"name":"a"},{"id":2,"name":"b"}],"tags":[{"id":3,"name":"c"}]}})";
  EXPECT_EQ(json_of(restore_backup(db, twice)), R"({"tables":16,"rows":1})");
  EXPECT_EQ(sqlite3("SELECT id, name FROM tags"), "3|c\n");
}

TEST_F(BackupTest, TheAnswerIsTheDocumentAsOneJsonString) {
  fill();
  const std::string text = without_time(create_backup(db, "v \"q\""));
  const std::string answer = create_backup_json_string(db, "v \"q\"");
  EXPECT_EQ(without_time(json::parse(answer).get<std::string>()), text);
  // Restored straight from the escaped text, as it lies in a request body.
  dovrin_test::TempDir other_dir;
  auto other = init_db(other_dir / "data");
  const std::string escaped = answer.substr(1, answer.size() - 2);
  EXPECT_EQ(json_of(restore_backup(*other, JsonStringView(escaped))), R"({"tables":16,"rows":16})");
  EXPECT_EQ(without_time(create_backup(*other, "v \"q\"")), text);
}

// Rows that refer to a missing parent (written by another tool) are left out
// of the backup, with the rows that hang from them, so the backup restores.
TEST_F(BackupTest, EveryBackupRestoresIntoAnEmptyCatalogue) {
  fill();
  sqlite3("PRAGMA foreign_keys = OFF;"
          "INSERT INTO project_ports (id, project_id, port) VALUES (50, 999, 8080);"
          "INSERT INTO project_startup_sequences (id, project_id, name) VALUES (60, 999, 'gone');"
          "INSERT INTO project_startup_steps (id, sequence_id, name) VALUES (70, 60, 'hangs from gone');"
          "INSERT INTO project_tags (project_id, tag_id) VALUES (1, 999);");
  const std::string backup = create_backup(db, "v");
  json doc = json::parse(backup);
  EXPECT_EQ(doc["tables"]["project_ports"].size(), 1u);
  EXPECT_EQ(doc["tables"]["project_startup_sequences"].size(), 1u);
  EXPECT_EQ(doc["tables"]["project_startup_steps"].size(), 1u);
  EXPECT_EQ(doc["tables"]["project_tags"].size(), 1u);
  // The catalogue itself keeps them.
  EXPECT_EQ(sqlite3("SELECT count(*) FROM project_startup_steps"), "2\n");
  dovrin_test::TempDir other_dir;
  auto other = init_db(other_dir / "data");
  EXPECT_EQ(json_of(restore_backup(*other, backup)), R"({"tables":16,"rows":16})");
  // The restore still refuses such rows when a document holds them.
  doc["tables"]["project_ports"].push_back({{"id", 50}, {"project_id", 999}, {"port", 8080}});
  EXPECT_EQ(error_of([&] { restore_backup(*other, doc.dump()); }),
            "Backup row 50 of table project_ports refers to a missing row of projects. Restore aborted.");
}

// After a restore each id sequence follows the rows its table holds.
TEST_F(BackupTest, RestoreLeavesRoomForNewRows) {
  fill();
  const std::string good = create_backup(db, "v");
  json high = json::parse(good);
  high["tables"]["projects"][0]["id"] = std::numeric_limits<int64_t>::max();
  high["tables"]["project_tags"][0]["project_id"] = std::numeric_limits<int64_t>::max();
  for (const char* t : {"project_commands", "project_ports", "project_env_vars", "project_notes", "work_sessions",
                        "project_tech_stacks", "command_runs", "deployments", "ai_summaries",
                        "project_startup_sequences"})
    high["tables"][t][0]["project_id"] = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(error_of([&] { restore_backup(db, high.dump()); }),
            "Backup table projects holds the row id 9223372036854775807, which leaves no room for new rows. "
            "Restore aborted.");
  restore_backup(db, good);
  ProjectInput in;
  in.name = "new";
  in.local_path = "/p/new";
  EXPECT_EQ(create_project(db, in).id, 2);
  // A sequence left at the top by an earlier tool is set back by a restore.
  sqlite3("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name IN ('projects', 'tags')");
  restore_backup(db, good);
  in.local_path = "/p/newer";
  EXPECT_EQ(create_project(db, in).id, 2);
  EXPECT_EQ(add_project_tag(db, 2, "fresh").id, 2);
  EXPECT_EQ(sqlite3("SELECT name, seq FROM sqlite_sequence WHERE name IN ('projects','tags','note_images') ORDER BY name"),
            "note_images|1\nprojects|2\ntags|2\n");
}

// A catalogue the user made read-only backs up, and refuses a restore with
// the store's error, unchanged and with nothing left beside it.
TEST_F(BackupTest, AReadOnlyCatalogueBacksUpAndRefusesARestore) {
  fill();
  const std::string backup = create_backup(db, "v");
  const std::string other = document([](json& doc) { doc["tables"]["app_settings"][0]["value"] = "light"; });
  db_ptr.reset();  // `db` is not used again
  ASSERT_EQ(::chmod(db_file().c_str(), 0400), 0);
  auto read_only = init_db(tmp / "data");
  ASSERT_TRUE(read_only->read_only());
  EXPECT_EQ(without_time(create_backup(*read_only, "v")), without_time(backup));
  const std::string refused = error_of([&] { restore_backup(*read_only, other); });
  EXPECT_NE(refused.find("readonly"), std::string::npos) << refused;
  EXPECT_EQ(without_time(create_backup(*read_only, "v")), without_time(backup));
  EXPECT_EQ(dovrin_test::file_names(tmp / "data").find("aside"), std::string::npos) << dovrin_test::file_names(tmp / "data");
  ::chmod(db_file().c_str(), 0600);
}

// A document of one project with `notes` notes, made quickly: each note
// names its id, its project and a body of `body` bytes.
std::string document_of_notes(const std::string& schema_version, int notes, size_t body = 0) {
  const std::string member = body ? R"(,"body":")" + std::string(body, 'b') + "\"" : "";
  std::string doc = R"({"format":"dovrin-backup","version":1,"schema_version":)" + schema_version +
                    R"(,"tables":{"projects":[{"id":1,"name":"p","local_path":"/p"}],"project_notes":[)";
  doc.reserve(doc.size() + static_cast<size_t>(notes) * (32 + member.size()) + 8);
  for (int id = 1; id <= notes; ++id) {
    doc += id == 1 ? R"({"id":)" : R"(,{"id":)";
    doc += std::to_string(id);
    doc += R"(,"project_id":1)";
    doc += member;
    doc += "}";
  }
  return doc + "]}}";
}

// A restore builds the new catalogue aside, in a file beside the catalogue
// that grows as its rows go in: the page's calls are answered meanwhile (it
// grows after their answers), and afterwards the catalogue is the document's.
TEST_F(BackupTest, PageCallsAreAnsweredWhileALargeRestoreRuns) {
  const std::string version = sqlite3("PRAGMA user_version;");
  auto building = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp / "data", ec))
      if (entry.path().filename().string().find(".aside-") != std::string::npos) return entry.file_size(ec);
    return std::uintmax_t{0};
  };
  // Past the schema and the first rows: the rows spill out of SQLite's cache.
  auto started = [&] { return building() > 4 * 1024 * 1024; };
  auto went_on = [&](const std::atomic<bool>& ended) {
    const std::uintmax_t answered = building();
    bool grew = false;
    EXPECT_TRUE(test_wait::until([&] { return (grew = building() > answered) || ended; }, "the aside to grow"));
    return grew;
  };
  int restored = 0;
  EXPECT_TRUE(answered_during(db, 20'000, started, went_on, [&](int notes) {
    const std::string doc = document_of_notes(version.substr(0, version.find('\n')), notes, 500);
    EXPECT_EQ(json_of(restore_backup(db, doc)), R"({"tables":16,"rows":)" + std::to_string(notes + 1) + "}");
    restored = notes;
  })) << "the page's calls waited for the restore";
  EXPECT_EQ(json::parse(list_projects_json(db)).at(0)["name"], "p");
  EXPECT_EQ(sqlite3("SELECT COUNT(*), MAX(id) FROM project_notes;"),
            std::to_string(restored) + "|" + std::to_string(restored) + "\n");
}

// A backup reads one snapshot on a connection of its own: the page's calls
// are answered while a backup of many notes is written. A restore of another
// version's document is refused as a second while it runs.
TEST_F(BackupTest, PageCallsAreAnsweredWhileALargeBackupIsWritten) {
  auto writing = [&] {
    return error_of([&] { restore_backup(db, R"({"format":"dovrin-backup","version":2})"); }) ==
           "A backup is already being made. Try again once it has finished.";
  };
  auto went_on = [&](const std::atomic<bool>&) { return writing(); };
  EXPECT_TRUE(answered_during(db, 50'000, writing, went_on, [&](int notes) {
    // One project and its notes in one statement (a restore of them costs more than the backup).
    exec(
        "DELETE FROM project_notes; DELETE FROM projects;"
        "INSERT INTO projects (id, name, local_path) VALUES (1, 'p', '/p');"
        "WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n WHERE id < " +
        std::to_string(notes) + ") INSERT INTO project_notes (id, project_id) SELECT id, 1 FROM n;");
    const std::string backup = create_backup(db, "v");
    // Every row of the snapshot, looked at in the text (a parse would cost more than the backup).
    size_t rows = 0;
    for (size_t at = backup.find("\n      {\n"); at != std::string::npos; at = backup.find("\n      {\n", at + 1))
      ++rows;
    EXPECT_EQ(rows, static_cast<size_t>(notes) + 1);
    EXPECT_NE(backup.find("\"id\": " + std::to_string(notes) + ","), std::string::npos);
  })) << "the page's calls waited for the backup";
}

}  // namespace
}  // namespace kavel
