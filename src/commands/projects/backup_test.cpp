#include "commands/projects/backup.h"

#include "commands/projects/notes.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/projects/settings.h"
#include "commands/projects/store_fixture.h"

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
      {std::string(100000, '['), "Invalid JSON: nesting deeper than 512 levels"},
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

}  // namespace
}  // namespace kavel
