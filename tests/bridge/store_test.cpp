// End-to-end: the catalogue's project, tag and port commands over the bridge,
// with the rows checked in the database file by the sqlite3 program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "dovrin_process.h"

namespace bridge_test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Sends JSON commands to the running program over its bridge and then reads the SQLite file behind
// it with a separate program, so an answer and the stored rows are checked independently. Tests
// that expect success go through `call_ok` and get the parsed answer; those that look at a status,
// an error text or the exact body use `call`. GoogleTest builds a new fixture for each test, and
// the tests depend on that: they count whole tables and expect a catalogue holding just their own
// projects.
class StoreTest : public ::testing::Test {
 protected:
  // Returns sqlite3's plain list output: columns joined by `|`, a newline after each row, and NULL
  // printed as nothing, just like empty text.
  std::string query(const std::string& sql) { return sqlite3_query(dovrin.database(), sql); }
  // A new project over a fresh folder; its id.
  int64_t create(const std::string& name, const json& extra = json::object()) {
    // The folder takes the project's name, so names within one test must differ: a folder that is
    // already registered is refused.
    auto folder = dovrin.home() / "projects" / name;
    std::filesystem::create_directories(folder);
    json input = {{"name", name}, {"localPath", folder.string()}};
    // Keys in `extra` win over the two set above, so a test can replace the name or path as well
    // as add fields.
    input.update(extra);
    return dovrin.call_ok("create_project", {{"input", input}})["id"].get<int64_t>();
  }
  DovrinProcess dovrin;
};

// The answer with both time stamps checked and blanked, so the rest compares whole.
std::string without_timestamps(const std::string& body) {
  // `ordered_json` keeps the fields in the order they arrived. Plain `json` would sort them, and
  // the comparison could no longer pin the order.
  auto j = ordered_json::parse(body);
  // `regex_match` must cover the whole value, so `2024-01-02 03:04:05` passes while a `T`
  // separator, fractions or a zone suffix fail.
  std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  for (const char* key : {"createdAt", "updatedAt"}) {
    EXPECT_TRUE(std::regex_match(j[key].get<std::string>(), stamp)) << key << " in " << body;
    // Assigning to an existing key leaves it in its place, so blanking does not disturb the field
    // order.
    j[key] = "T";
  }
  return j.dump();
}

TEST_F(StoreTest, CreateWithNameAndPathAnswersTheStoredDefaults) {
  // The folder is a repository with a remote, yet the creation answer carries no git flags.
  auto folder = dovrin.home() / "alpha";
  dovrin_test::write_file(folder / ".git/config", "[remote \"origin\"]\n\turl = https://example.com/a\n");
  std::string path = folder.string();
  // The raw call, because the body is compared as text, field order included.
  auto created = dovrin.call("create_project", json({{"input", {{"name", "Alpha"}, {"localPath", path}}}}).dump());
  ASSERT_EQ(created.status, 200) << created.body;
  // The id is taken from the answer and put into the expected texts, so no particular number is
  // assumed; the query below finds the same id in the table.
  std::string id = std::to_string(json::parse(created.body)["id"].get<int64_t>());
  EXPECT_EQ(without_timestamps(created.body),
            R"({"id":)" + id + R"(,"name":"Alpha","description":"","localPath":)" + json(path).dump() +
                R"(,"status":"active","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"",)"
                R"("productionUrl":"","stagingUrl":"","adminUrl":"","lastWorkedAt":null,"createdAt":"T",)"
                R"("updatedAt":"T","archivedAt":null,"isFavorite":false,"isGitRepository":false,)"
                R"("hasGitRemote":false,"tags":[]})");
  // The answer is the stored row, not an echo of the input.
  EXPECT_EQ(query("SELECT id, name, status, last_worked_at IS NULL, is_favorite FROM projects;"),
            id + "|Alpha|active|1|0\n");

  // Same folder under another name: the path decides the refusal, and the message names the
  // project that already holds it.
  auto again = dovrin.call("create_project", json({{"input", {{"name", "Other"}, {"localPath", path}}}}).dump());
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json_text(again.body), "This folder is already registered as the project \"Alpha\".");
  EXPECT_EQ(query("SELECT count(*) FROM projects;"), "1\n");
}

// Three kinds of input are told apart: `githubUrl` is absent and `framework` is null, and both
// keep their old value, while `description` and `productionUrl` are empty text and replace it.
TEST_F(StoreTest, UpdateKeepsAbsentFieldsAndReplacesPresentOnesTheEmptyTextIncluded) {
  int64_t id = create("Alpha", {{"description", "old text"},
                                {"framework", "React"},
                                {"githubUrl", "https://example.com/a"},
                                {"productionUrl", "https://a.example"}});
  // The path the project already has, so an update must not take the project's own folder for a
  // duplicate.
  std::string path = (dovrin.home() / "projects/Alpha").string();
  auto updated = dovrin.call_ok(
      "update_project", {{"id", id},
                         {"input",
                          {{"name", "Beta"},
                           {"localPath", path},
                           {"description", ""},
                           {"status", "paused"},
                           {"framework", nullptr},
                           {"productionUrl", ""}}}});
  EXPECT_EQ(updated["name"], "Beta");
  EXPECT_EQ(updated["description"], "");
  EXPECT_EQ(updated["status"], "paused");
  EXPECT_EQ(updated["framework"], "React");
  EXPECT_EQ(updated["githubUrl"], "https://example.com/a");
  EXPECT_EQ(updated["productionUrl"], "");
  EXPECT_EQ(updated["tags"], json::array());
  // The two blank columns show only that the old text is gone, since NULL would print the same;
  // the answer checked above tells that it is empty text.
  EXPECT_EQ(query("SELECT name, description, status, framework, github_url, production_url FROM projects;"),
            "Beta||paused|React|https://example.com/a|\n");
}

TEST_F(StoreTest, ChangesToUnknownIdsChangeNothing) {
  int64_t id = create("Alpha");
  dovrin.call_ok("add_project_tag", {{"projectId", id}, {"name", "web"}});
  // `.dump` writes the schema and rows out as SQL, so one text comparison covers every table. It
  // is taken after the setup, which must not count as a change.
  std::string before = query(".dump");

  // Updating a project that does not exist has nothing to read back.
  auto update = dovrin.call("update_project",
                            json({{"id", 999999}, {"input", {{"name", "Ghost"}, {"localPath", "/nowhere"}}}}).dump());
  EXPECT_EQ(update.status, 400);
  EXPECT_EQ(json_text(update.body), "database error: Query returned no rows");

  struct Case {
    const char* command;
    json args;
  };
  // The tag removal names a real project with an unknown tag: deleting by project alone would drop
  // the "web" link and show up in the dump.
  const Case succeeding[] = {
      {"delete_project", {{"id", 999999}}},
      {"set_project_status", {{"id", 999999}, {"status", "inactive"}}},
      {"set_project_favorite", {{"id", 999999}, {"isFavorite", true}}},
      {"touch_last_worked", {{"id", 999999}}},
      {"remove_project_tag", {{"projectId", id}, {"tagId", 999999}}},
      {"update_project_command", {{"id", 999999}, {"input", {{"name", "n"}, {"command", "c"}}}}},
      {"delete_project_command", {{"id", 999999}}},
      {"delete_project_port", {{"id", 999999}}},
      {"update_deployment", {{"id", 999999}, {"input", {{"provider", "p"}}}}},
      {"delete_deployment", {{"id", 999999}}},
  };
  for (const auto& c : succeeding) {
    auto r = dovrin.call(c.command, c.args.dump());
    EXPECT_EQ(r.status, 200) << c.command << ": " << r.body;
    EXPECT_EQ(r.body, "null") << c.command;
  }
  // One comparison at the end covers the refused update as well as the loop.
  EXPECT_EQ(query(".dump"), before);
}

TEST_F(StoreTest, TagsAreOneRowRegardlessOfCaseAndOutliveTheirLinks) {
  int64_t a = create("Alpha");
  int64_t b = create("Beta");
  // Surrounding blanks are trimmed but the case is kept: " Web " is stored as "Web".
  auto first = dovrin.call_ok("add_project_tag", {{"projectId", a}, {"name", " Web "}});
  EXPECT_EQ(first["name"], "Web");
  // The whole objects are compared, so "web" must resolve to the id of "Web" too. The order of the
  // two calls matters, as the first one fixes the spelling.
  auto second = dovrin.call_ok("add_project_tag", {{"projectId", b}, {"name", "web"}});
  EXPECT_EQ(second, first);  // the name stored first, not the one given
  EXPECT_EQ(dovrin.call_ok("list_all_tags", json::object()), json::array({first}));
  EXPECT_EQ(query("SELECT count(*) FROM tags;"), "1\n");
  EXPECT_EQ(query("SELECT project_id FROM project_tags ORDER BY project_id;"),
            std::to_string(a) + "\n" + std::to_string(b) + "\n");
  EXPECT_EQ(dovrin.call_ok("get_project", {{"id", a}})["tags"], json::array({first}));
  for (const auto& p : dovrin.call_ok("list_projects", json::object())) EXPECT_EQ(p["tags"], json::array({first}));

  // Spaces and a tab leave nothing after trimming, so this counts as an empty name.
  auto blank = dovrin.call("add_project_tag", json({{"projectId", a}, {"name", " \t "}}).dump());
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(json_text(blank.body), "Tag name is empty");

  for (int64_t project : {a, b})
    EXPECT_TRUE(dovrin.call_ok("remove_project_tag", {{"projectId", project}, {"tagId", first["id"]}}).is_null());
  EXPECT_EQ(query("SELECT count(*) FROM project_tags;"), "0\n");
  // The tag row stays and is still listed.
  EXPECT_EQ(dovrin.call_ok("list_all_tags", json::object()), json::array({first}));
  EXPECT_EQ(dovrin.call_ok("get_project", {{"id", a}})["tags"], json::array());
}

TEST_F(StoreTest, APortGetsItsLocalUrlAndTheSchemaDefaults) {
  int64_t id = create("Alpha");
  // The answer is the bare id of the new row, not the port object; that is read back through the
  // listings.
  auto port_id = dovrin.call_ok("add_project_port", {{"projectId", id}, {"port", 3000}, {"label", "web"}});
  ASSERT_TRUE(port_id.is_number_integer()) << port_id;
  // Only the project, port and label were sent. The protocol, the URL and `required` are filled in
  // by the program or its schema.
  json expected = {{"id", port_id},     {"projectId", id}, {"port", 3000},
                   {"protocol", "http"}, {"label", "web"},  {"url", "http://localhost:3000"},
                   {"required", true}};
  EXPECT_EQ(dovrin.call_ok("list_project_ports", {{"projectId", id}}), json::array({expected}));
  // Each entry is a pair: the port object, then the name of its project.
  EXPECT_EQ(dovrin.call_ok("list_all_ports", json::object()), json::array({json::array({expected, "Alpha"})}));
  EXPECT_EQ(query("SELECT port, url FROM project_ports;"), "3000|http://localhost:3000\n");
}

TEST_F(StoreTest, DeletingAProjectTakesAllItsRowsAndLeavesTheOthers) {
  int64_t gone = create("Gone");
  int64_t kept = create("Kept");
  // Both projects get the same rows, so a delete that reaches too far shows up in Kept's counts.
  // The raw inserts share one sqlite3 call because `last_insert_rowid()` belongs to a connection,
  // and the sequence must be inserted directly before its step.
  for (int64_t id : {gone, kept}) {
    std::string p = std::to_string(id);
    dovrin.call_ok("add_project_tag", {{"projectId", id}, {"name", "shared"}});
    dovrin.call_ok("create_project_command", {{"projectId", id}, {"input", {{"name", "Dev"}, {"command", "make"}}}});
    dovrin.call_ok("add_project_port", {{"projectId", id}, {"port", 3000}, {"label", ""}});
    dovrin.call_ok("sync_env_vars", {{"projectId", id},
                                     {"vars", {{{"key", "API_KEY"}, {"required", true}, {"source", ".env"}, {"isSet", false}}}}});
    dovrin.call_ok("create_deployment", {{"projectId", id}, {"input", {{"provider", "fly"}}}});
    dovrin.call_ok("create_project_note", {{"projectId", id}, {"title", "t"}, {"body", "b"}, {"noteType", "memo"}});
    dovrin.call_ok("start_work_session", {{"projectId", id}});
    // Rows no command of the store writes directly.
    query("INSERT INTO project_tech_stacks (project_id, name) VALUES (" + p + ", 'Node.js');"
          "INSERT INTO command_runs (project_id, command, status) VALUES (" + p + ", 'true', 'success');"
          "INSERT INTO ai_summaries (project_id, summary_type) VALUES (" + p + ", 'overview');"
          "INSERT INTO project_startup_sequences (project_id, name) VALUES (" + p + ", 'up');"
          "INSERT INTO project_startup_steps (sequence_id, name) VALUES (last_insert_rowid(), 'step');");
  }
  // Tables with a `project_id` column of their own. A table added here also needs one row per
  // project in the loop above, or the `one_each` check fails.
  const char* tables[] = {"project_tech_stacks", "project_commands", "project_startup_sequences",
                          "project_ports",       "project_env_vars", "project_notes",
                          "work_sessions",       "command_runs",     "deployments",
                          "ai_summaries",        "project_tags"};
  // Builds one SELECT per table and runs them together, giving lines such as `deployments|1` in
  // the array's order, which the expected texts follow.
  auto counts = [&](int64_t id) {
    std::string sql;
    for (const char* t : tables)
      sql += "SELECT '" + std::string(t) + "', count(*) FROM " + t + " WHERE project_id = " + std::to_string(id) + ";";
    // Steps carry no project id and are reached through their sequence.
    sql += "SELECT 'project_startup_steps', count(*) FROM project_startup_steps s JOIN project_startup_sequences q "
           "ON q.id = s.sequence_id WHERE q.project_id = " + std::to_string(id) + ";";
    return query(sql);
  };
  std::string one_each;
  for (const char* t : tables) one_each += std::string(t) + "|1\n";
  // Must hold before the delete: a zero afterwards proves nothing for a table that never had a
  // row.
  ASSERT_EQ(counts(gone), one_each + "project_startup_steps|1\n");

  EXPECT_TRUE(dovrin.call_ok("delete_project", {{"id", gone}}).is_null());
  std::string none;
  for (const char* t : tables) none += std::string(t) + "|0\n";
  EXPECT_EQ(counts(gone), none + "project_startup_steps|0\n");
  // Counted without the join, which would hide steps left behind by a deleted sequence. The one
  // remaining step is Kept's.
  EXPECT_EQ(query("SELECT count(*) FROM project_startup_steps;"), "1\n");
  EXPECT_EQ(counts(kept), one_each + "project_startup_steps|1\n");
  EXPECT_EQ(query("SELECT name FROM tags;"), "shared\n");
}

TEST_F(StoreTest, GitFlagsComeFromTheFolderWorktreesIncluded) {
  // An ASSERT inside a lambda leaves only the lambda, so a failed git command is reported but the
  // test goes on. Callers pass at least two arguments, as the message reads both.
  auto git = [&](const std::vector<std::string>& args) {
    // With its own HOME and no system configuration, git ignores the settings of the machine's
    // user.
    std::vector<std::string> argv = {"env", "HOME=" + dovrin.home().string(), "GIT_CONFIG_NOSYSTEM=1", "git"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = dovrin_test::run_program(argv);
    ASSERT_EQ(r.exit_code, 0) << args[0] << " " << args[1];
  };
  auto base = dovrin.home() / "repos";
  std::string main_repo = (base / "main").string();
  std::string worktree = (base / "worktree").string();
  std::string no_remote = (base / "no-remote").string();
  std::string plain = (base / "plain").string();
  git({"init", "-q", main_repo});
  // `worktree add` needs a commit to check out. The identity is passed along because the private
  // HOME has none configured.
  git({"-C", main_repo, "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m",
       "init"});
  git({"-C", main_repo, "remote", "add", "origin", "https://example.com/main.git"});
  git({"-C", main_repo, "worktree", "add", "-q", worktree});
  git({"init", "-q", no_remote});
  std::filesystem::create_directories(plain);
  // The worktree case rests on this: there `.git` is a file pointing to the main repository, not a
  // folder.
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(worktree) / ".git"));

  struct Case {
    std::string path;
    bool repository, remote;
  };
  // The worktree counts as having a remote although `origin` was added in the main repository,
  // whose configuration it shares.
  const Case cases[] = {{worktree, true, true}, {main_repo, true, true}, {no_remote, true, false}, {plain, false, false}};
  // Points into `cases`, which must outlive it. Looking up by id keeps the check independent of
  // the listing's order.
  std::map<int64_t, const Case*> by_id;
  for (const auto& c : cases) {
    auto created = dovrin.call_ok("create_project", {{"input", {{"name", c.path}, {"localPath", c.path}}}});
    // The creation answer says false even for real repositories; only reading the project back
    // looks at the folder.
    EXPECT_EQ(created["isGitRepository"], false);
    EXPECT_EQ(created["hasGitRemote"], false);
    auto got = dovrin.call_ok("get_project", {{"id", created["id"]}});
    EXPECT_EQ(got["isGitRepository"], c.repository) << c.path;
    EXPECT_EQ(got["hasGitRemote"], c.remote) << c.path;
    by_id[created["id"].get<int64_t>()] = &c;
  }
  auto listed = dovrin.call_ok("list_projects", json::object());
  ASSERT_EQ(listed.size(), 4u);
  for (const auto& p : listed) {
    const Case& c = *by_id.at(p["id"].get<int64_t>());
    EXPECT_EQ(p["isGitRepository"], c.repository) << c.path;
    EXPECT_EQ(p["hasGitRemote"], c.remote) << c.path;
  }
}

// A FIFO planted under a git name is never opened for reading in a way that
// waits for a writer: the listing answers.
TEST_F(StoreTest, ListingIgnoresFifosUnderGitNames) {
  auto fifo_config = dovrin.home() / "fifo-config";
  auto fifo_git = dovrin.home() / "fifo-git";
  std::filesystem::create_directories(fifo_config / ".git");
  std::filesystem::create_directories(fifo_git);
  // Here `.git` is a real folder and only its config is a FIFO, so the project is a repository
  // without a known remote.
  ASSERT_EQ(::mkfifo((fifo_config / ".git/config").c_str(), 0600), 0);
  // Here `.git` itself is the FIFO, neither folder nor file, so the project is no repository at
  // all.
  ASSERT_EQ(::mkfifo((fifo_git / ".git").c_str(), 0600), 0);
  for (const auto& folder : {fifo_config, fifo_git})
    dovrin.call_ok("create_project", {{"input", {{"name", folder.filename()}, {"localPath", folder.string()}}}});
  auto listed = dovrin.call_ok("list_projects", json::object());
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, std::pair<bool, bool>> flags;
  for (const auto& p : listed) flags[p["name"]] = {p["isGitRepository"], p["hasGitRemote"]};
  EXPECT_EQ(flags["fifo-config"], std::make_pair(true, false));
  EXPECT_EQ(flags["fifo-git"], std::make_pair(false, false));
}

// The backup answer is the document as one JSON string; the restore call
// carries it back in its `json` argument, which the bridge hands over unparsed.
TEST_F(StoreTest, BackupRestoresOverTheBridge) {
  // The quotes and the non-ASCII letter must survive two layers of JSON: the document, and the
  // string that carries it.
  create("Shöp \"one\"");
  create("two");
  auto backup = dovrin.call("create_backup", R"({"appVersion":"0.1.0"})");
  ASSERT_EQ(backup.status, 200);
  // Parsing removes the outer layer only; the result is the document's own text.
  const std::string document = json::parse(backup.body).get<std::string>();
  EXPECT_TRUE(document.starts_with("{\n  \"app_version\": \"0.1.0\","));
  // Id 1 is the first project created, in a fresh database. Restoring has to bring it back.
  dovrin.call_ok("delete_project", {{"id", 1}});
  // `backup.body` is already a quoted JSON string, so it is inserted as it stands; escaping it
  // again would change the document.
  auto restored = dovrin.call("restore_backup", R"({"json":)" + backup.body + "}");
  EXPECT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body, R"({"tables":16,"rows":2})");
  EXPECT_EQ(query("SELECT name FROM projects ORDER BY id;"), "Shöp \"one\"\ntwo\n");
  // The closing brace is left out, so the arguments fail to parse as a whole and the rows below
  // stay as they were.
  auto broken = dovrin.call("restore_backup", R"({"json":)" + backup.body);
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, R"("the arguments are not valid JSON")");
  EXPECT_EQ(query("SELECT count(*) FROM projects;"), "2\n");
}

}  // namespace
}  // namespace bridge_test
