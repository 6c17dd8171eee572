/*
 * Checks registration, the merge and the rescans against a real store, mostly by comparing rows as
 * the sqlite3 helper prints them, columns split by | and rows by line ends. Hand-built analyses
 * drive the registration and merge cases; the rescan cases analyse folders written into a
 * temporary directory. Failures are forced with triggers, a deferred foreign key or a throwing
 * analysis function, and are followed by checks that nothing partial stays. The last test forks a
 * process, kills it during its rescans and compares what the store kept with the rescans it had
 * answered.
 */
#include "commands/projects/registration.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/analyzer/analysis.h"
#include "commands/projects/notes.h"
#include "commands/projects/projects.h"
#include "commands/projects/store_fixture.h"

namespace kavel {
namespace {

using dovrin_test::write_file;
namespace fs = std::filesystem;

// One analysis with a repeated entry in commands, variables and ports, so tests can see whether
// duplicates are kept. Registered unchanged it gives 2 stacks, 4 commands, 2 variables and 2
// ports, the "1|2|4|2|2" of row_counts.
ProjectAnalysis sample_analysis(const std::string& path) {
  ProjectAnalysis a;
  a.name = "shop";
  a.local_path = path;
  a.primary_language = "TypeScript/JavaScript";
  a.framework = "React";
  a.package_manager = "npm";
  a.github_url = "https://github.com/acme/shop";
  a.description = "";  // stored as the empty text, not NULL
  a.tech_stacks = {{"Node.js", "", "language"}, {"React", "^18", "framework"}};
  a.suggested_commands = {{"Dev server", "npm run dev", "dev"},
                          {"Start", "npm start", "dev"},
                          {"Build", "npm run build", "build"},
                          {"Build", "npm run build", "build"}};
  a.env_vars = {{"API_KEY", true, ".env.example", false}, {"API_KEY", false, ".env", true}};
  a.ports = {5173, 5173};
  return a;
}

// A Node project folder with a dev script and the given further scripts.
void write_node_project(const fs::path& dir, const std::string& more_scripts = "") {
  // more_scripts is pasted inside the scripts object behind the dev entry, so it must bring its
  // own leading comma, as in ,"lint":"eslint .".
  write_file(dir / "package.json", R"({"scripts":{"dev":"vite")" + more_scripts +
                                       R"(},"devDependencies":{"vite":"5.0.0"}})");
  write_file(dir / ".env.example", "API_KEY=\n");
}

class RegistrationTest : public StoreTest {
 protected:
  // Registers the real analysis of a folder, as the page does.
  int64_t register_folder(const fs::path& dir) {
    return register_analyzed_project(db, analyzer::run_analysis(dir)).id;
  }

  std::string row_counts() {
    return sqlite3(
        "SELECT (SELECT count(*) FROM projects), (SELECT count(*) FROM project_tech_stacks), "
        "(SELECT count(*) FROM project_commands), (SELECT count(*) FROM project_env_vars), "
        "(SELECT count(*) FROM project_ports)");
  }

  std::string commands_of(int64_t id) {
    return sqlite3("SELECT name, command, command_type, sort_order, is_default FROM project_commands "
                   "WHERE project_id = " + std::to_string(id) + " ORDER BY sort_order, id");
  }

  bool in_transaction() { return db.lock()->in_transaction(); }
};

TEST_F(RegistrationTest, RegistersEveryListAndMakesEachDevSuggestionADefault) {
  const Project p = register_analyzed_project(db, sample_analysis("/work/shop"));
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(p.name, "shop");
  EXPECT_EQ(p.status, "active");
  EXPECT_FALSE(p.is_favorite);
  EXPECT_TRUE(p.tags.empty());
  EXPECT_FALSE(p.is_git_repository);
  // typeof tells an empty text from NULL, which would print alike.
  EXPECT_EQ(sqlite3("SELECT local_path, primary_language, framework, package_manager, github_url, "
                    "typeof(description), production_url FROM projects"),
            "/work/shop|TypeScript/JavaScript|React|npm|https://github.com/acme/shop|text|\n");
  // Both "dev" suggestions are defaults with orders 0 and 1; duplicates go in as they come.
  EXPECT_EQ(commands_of(1),
            "Dev server|npm run dev|dev|0|1\n"
            "Start|npm start|dev|1|1\n"
            "Build|npm run build|build|2|0\n"
            "Build|npm run build|build|3|0\n");
  EXPECT_EQ(sqlite3("SELECT name, version, category, detected FROM project_tech_stacks ORDER BY id"),
            "Node.js||language|1\nReact|^18|framework|1\n");
  EXPECT_EQ(sqlite3("SELECT key, required, source, is_set FROM project_env_vars ORDER BY id"),
            "API_KEY|1|.env.example|0\nAPI_KEY|0|.env|1\n");
  // The insert gives only project, port and URL, so the protocol http comes from the schema.
  EXPECT_EQ(sqlite3("SELECT port, url, protocol, label FROM project_ports ORDER BY id"),
            "5173|http://localhost:5173|http|\n5173|http://localhost:5173|http|\n");
}

TEST_F(RegistrationTest, EmptyListsRegisterTheProjectRowAlone) {
  ProjectAnalysis a;
  a.name = "bare";
  a.local_path = "/work/bare";
  register_analyzed_project(db, a);
  EXPECT_EQ(row_counts(), "1|0|0|0|0\n");
  EXPECT_EQ(sqlite3("SELECT status, is_favorite FROM projects"), "active|0\n");
}

TEST_F(RegistrationTest, AFailureInTheMiddleLeavesNothingWritten) {
  // Variables are inserted after the project row, the stacks and the commands, so those are
  // already written when the trigger aborts, and the zeros below can come only from the rollback.
  exec("CREATE TRIGGER refuse_env BEFORE INSERT ON project_env_vars "
       "BEGIN SELECT RAISE(ABORT, 'env refused'); END");
  EXPECT_EQ(error_of([&] { register_analyzed_project(db, sample_analysis("/work/shop")); }),
            "database error: env refused");
  EXPECT_EQ(row_counts(), "0|0|0|0|0\n");
  EXPECT_FALSE(in_transaction());

  // The connection is usable again and the failed attempt left no trace, not even its id.
  exec("DROP TRIGGER refuse_env");
  EXPECT_EQ(register_analyzed_project(db, sample_analysis("/work/shop")).id, 1);
  EXPECT_EQ(row_counts(), "1|2|4|2|2\n");
}

TEST_F(RegistrationTest, RegisteringTheSameFolderTwiceKeepsTheFirst) {
  register_analyzed_project(db, sample_analysis("/work/shop"));
  ProjectAnalysis again = sample_analysis("/work/shop");
  // The name differs and the path does not, which shows that the folder decides; the message names
  // the project stored first.
  again.name = "other";
  EXPECT_EQ(error_of([&] { register_analyzed_project(db, again); }),
            "This folder is already registered as the project \"shop\".");
  EXPECT_EQ(row_counts(), "1|2|4|2|2\n");
  EXPECT_EQ(sqlite3("SELECT name FROM projects"), "shop\n");
  EXPECT_FALSE(in_transaction());
}

// ---- The merge ----

class MergeTest : public RegistrationTest {
 protected:
  // Gives apply_rescan the lock and the open transaction it expects from its caller; both end
  // before the test reads the tables.
  void merge(int64_t id, const ProjectAnalysis& a) {
    auto conn = db.lock();
    sqlite::transaction(*conn, [&] { apply_rescan(*conn, id, a); });
  }
};

TEST_F(MergeTest, AddsOnlyNewCommandsPortsAndVariablesAndLeavesUserRowsAlone) {
  ProjectAnalysis a = sample_analysis("/work/shop");
  a.suggested_commands.pop_back();  // orders 0 to 2
  a.env_vars.pop_back();
  a.ports = {5173};
  register_analyzed_project(db, a);
  // Plays the user: a command of their own, a renamed dev command that is no longer default, a
  // relabelled port, an extra port, a described variable, one the fresh analysis will not name,
  // and a stack whose detected value is left to the schema's default.
  exec("INSERT INTO project_commands (project_id, name, command, command_type, sort_order) "
       "VALUES (1, 'Mine', 'make it', 'custom', 3);"
       "UPDATE project_commands SET name = 'My dev', is_default = 0 WHERE command = 'npm run dev';"
       "UPDATE project_ports SET url = 'https://shop.test', label = 'web' WHERE port = 5173;"
       "INSERT INTO project_ports (project_id, port, label) VALUES (1, 9000, 'admin');"
       "UPDATE project_env_vars SET description = 'the key';"
       "INSERT INTO project_env_vars (project_id, key, source) VALUES (1, 'OLD', '.env');"
       "INSERT INTO project_tech_stacks (project_id, name) VALUES (1, 'Hand-added');");

  ProjectAnalysis fresh = a;
  fresh.tech_stacks = {{"Node.js", "", "language"}, {"Vite", "5", "tool"}};
  fresh.suggested_commands = {{"Dev", "npm run dev", "test"},          // exists: untouched
                              {"Test", "npm test", "test"},            // new
                              {"Dev upper", "NPM RUN DEV", "dev"},     // differs in case: new
                              {"Test again", "npm test", "test"}};     // added just above
  fresh.env_vars = {{"API_KEY", false, "apps/web/.env.example", true}, {"NEW", true, ".env.example", false}};
  fresh.ports = {5173, 8080, 8080};
  merge(1, fresh);

  // The highest stored order is 3, so the two new commands get 4 and 5. The second "npm test"
  // finds the first already stored, and the "npm run dev" suggestion changes neither the user's
  // name nor the cleared default.
  EXPECT_EQ(commands_of(1),
            "My dev|npm run dev|dev|0|0\n"
            "Start|npm start|dev|1|1\n"
            "Build|npm run build|build|2|0\n"
            "Mine|make it|custom|3|0\n"
            "Test|npm test|test|4|0\n"
            "Dev upper|NPM RUN DEV|dev|5|1\n");
  EXPECT_EQ(sqlite3("SELECT port, url, label FROM project_ports ORDER BY id"),
            "5173|https://shop.test|web\n9000||admin\n8080|http://localhost:8080|\n");
  // description is not among the columns the merge updates, so the user's text stays while the
  // other three follow the analysis.
  EXPECT_EQ(sqlite3("SELECT key, required, source, is_set, description FROM project_env_vars ORDER BY id"),
            "API_KEY|0|apps/web/.env.example|1|the key\n"
            "OLD|1|.env|0|\n"
            "NEW|1|.env.example|0|\n");
  // The detected rows were deleted and inserted again under higher ids, which puts the hand-added
  // stack first; React is gone because the fresh analysis lacks it.
  EXPECT_EQ(sqlite3("SELECT name, detected FROM project_tech_stacks ORDER BY id"),
            "Hand-added|0\nNode.js|1\nVite|1\n");
}

TEST_F(MergeTest, FirstCommandOfAProjectWithoutCommandsGetsOrderZero) {
  ProjectAnalysis a = sample_analysis("/work/shop");
  a.suggested_commands.clear();
  register_analyzed_project(db, a);
  a.suggested_commands = {{"Build", "npm run build", "build"}};
  merge(1, a);
  EXPECT_EQ(commands_of(1), "Build|npm run build|build|0|0\n");
}

TEST_F(MergeTest, ProjectColumnsTakeKnownAnalysedValuesAndFillOnlyEmptyUrlAndDescription) {
  struct Case {
    const char* stored;    // framework, github_url and description as stored
    const char* analysed;  // the same three in the fresh analysis
    const char* expected;  // framework|github_url|description afterwards
  };
  const Case cases[] = {
      {"", "", "||"},
      {"typed", "", "typed|typed|typed"},            // empty analysis keeps everything
      {"typed", "found", "found|typed|typed"},       // framework wins; url and description stay
      {"", "found", "found|found|found"},            // empty stored values are filled
  };
  // Follows the ids the store hands out: each case registers one project, so the first gets 1 and
  // the last 4.
  int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    ProjectAnalysis a;
    a.name = "p";
    a.local_path = "/p/" + std::to_string(id);
    a.framework = a.github_url = a.description = c.stored;
    register_analyzed_project(db, a);
    // Columns the merge must not touch get values that no analysis holds; the old updated_at would
    // show a merge that stamped the row.
    exec("UPDATE projects SET updated_at = '2000-01-01 00:00:00', status = 'inactive', "
         "production_url = 'https://prod' WHERE id = " + std::to_string(id));
    ProjectAnalysis fresh;
    fresh.name = "renamed";
    fresh.local_path = "/elsewhere";
    fresh.framework = fresh.github_url = fresh.description = c.analysed;
    merge(id, fresh);
    EXPECT_EQ(sqlite3("SELECT framework, github_url, description FROM projects WHERE id = " +
                      std::to_string(id)),
              std::string(c.expected) + "\n")
        << "stored '" << c.stored << "', analysed '" << c.analysed << "'";
    EXPECT_EQ(sqlite3("SELECT name, local_path, status, production_url, updated_at FROM projects "
                      "WHERE id = " + std::to_string(id)),
              "p|/p/" + std::to_string(id) + "|inactive|https://prod|2000-01-01 00:00:00\n");
  }
}

// ---- Rescans of real folders ----

TEST_F(RegistrationTest, RescanProjectMergesTheFolderAndKeepsWhatTheUserEntered) {
  const fs::path dir = tmp / "projects" / "shop";
  write_node_project(dir);
  const int64_t id = register_folder(dir);
  EXPECT_EQ(commands_of(id), "Dev server|npm run dev|dev|0|1\nInstall dependencies|npm install|install|1|0\n");

  // Order 7 makes the next command 8, and framework "typed" must outlast an analysis that finds no
  // framework.
  exec("UPDATE projects SET status = 'inactive', production_url = 'https://shop.example', "
       "staging_url = 's', admin_url = 'a', is_favorite = 1, framework = 'typed', "
       "description = 'my words', updated_at = '2000-01-01 00:00:00';"
       "UPDATE project_commands SET name = 'Run it', sort_order = 7 WHERE command = 'npm run dev'");
  add_project_tag(db, id, "client");
  create_project_note(db, id, "todo", "body", "note");

  write_node_project(dir, R"(,"test":"vitest")");
  // The folder had no remote when it was registered, so the URL column is empty and can be filled
  // now; the description is not empty and must beat the README.
  write_file(dir / ".git" / "config", "[remote \"origin\"]\n\turl = git@github.com:acme/shop.git\n");
  write_file(dir / "README.md", "# Shop\nThe shop front.\n");
  const Project merged = rescan_project(db, id);

  EXPECT_EQ(merged.status, "inactive");
  EXPECT_EQ(merged.production_url, "https://shop.example");
  EXPECT_TRUE(merged.is_favorite);
  EXPECT_EQ(merged.framework, "typed");  // nothing detected for it
  EXPECT_EQ(merged.description, "my words");
  EXPECT_EQ(merged.github_url, "https://github.com/acme/shop");
  EXPECT_EQ(merged.updated_at, "2000-01-01 00:00:00");
  EXPECT_TRUE(merged.tags.empty());  // the answer carries stored columns only
  EXPECT_EQ(commands_of(id),
            "Install dependencies|npm install|install|1|0\n"
            "Run it|npm run dev|dev|7|1\n"
            "Test|npm run test|test|8|0\n");
  // The tag and the note survive, and the port and the variable found by both analyses are stored
  // once.
  EXPECT_EQ(sqlite3("SELECT (SELECT group_concat(t.name) FROM project_tags pt JOIN tags t ON t.id = pt.tag_id), "
                    "(SELECT count(*) FROM project_notes), (SELECT count(*) FROM project_ports), "
                    "(SELECT count(*) FROM project_env_vars)"),
            "client|1|1|1\n");
}

// The user-info of a remote is neither stored nor read back: not from an
// analysis the page sends, not from a row an older version stored with it.
TEST_F(RegistrationTest, ARemotesUserInfoIsNeverStoredNorReadBack) {
  const std::string token = "ghp_SECRETTOKEN123";
  ProjectAnalysis a = sample_analysis("/work/sent");
  // Registration strips the part before the @ on the way into the table, so the returned row, read
  // back from it, must lack it.
  a.github_url = "https://alice:" + token + "@github.com/alice/app";
  const Project sent = register_analyzed_project(db, a);
  EXPECT_EQ(sent.github_url, "https://github.com/alice/app");

  const fs::path dir = tmp / "projects" / "old";
  write_node_project(dir);
  // The remote names another repository than the row will, so the rescan below shows which of the
  // two wins.
  write_file(dir / ".git" / "config", "[remote \"origin\"]\n\turl = https://github.com/alice/other.git\n");
  const int64_t id = register_folder(dir);
  // Written past the registration code, which would have stripped it, so the row truly holds the
  // user-info and the reads below must remove it.
  exec("UPDATE projects SET github_url = 'https://" + token + "@github.com/alice/old' WHERE id = " + std::to_string(id));
  EXPECT_EQ(get_project(db, id).github_url, "https://github.com/alice/old");
  EXPECT_EQ(list_projects_json(db).find(token), std::string::npos);

  // A rescan keeps the stored address, without what it must not hold.
  EXPECT_EQ(rescan_project(db, id).github_url, "https://github.com/alice/old");
  // Reads the column itself: the rescan must have rewritten the stored text too, not just cleaned
  // it on the way out.
  EXPECT_EQ(sqlite3("SELECT github_url FROM projects ORDER BY id"),
            "https://github.com/alice/app\nhttps://github.com/alice/old\n");
}

TEST_F(RegistrationTest, RescanProjectFailsForAGoneFolderOrAnUnknownId) {
  const fs::path dir = tmp / "gone";
  write_node_project(dir);
  const int64_t id = register_folder(dir);
  // Whole project rows and the counts of all five tables, to show that the failed rescan wrote
  // nothing.
  const std::string before = sqlite3("SELECT * FROM projects") + row_counts();
  fs::remove_all(dir);
  EXPECT_EQ(error_of([&] { rescan_project(db, id); }), "Project folder no longer exists: " + dir.string());
  EXPECT_EQ(sqlite3("SELECT * FROM projects") + row_counts(), before);
  EXPECT_EQ(error_of([&] { rescan_project(db, 99); }), "database error: Query returned no rows");

  // A link to a folder counts as the folder.
  write_node_project(tmp / "real");
  fs::create_directory_symlink(tmp / "real", dir);
  EXPECT_EQ(rescan_project(db, id).id, id);
}

TEST_F(RegistrationTest, RescanAllSkipsAMissingFolderAndMergesTheOthers) {
  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":0,"updated":0,"skipped":[]})");

  for (const char* name : {"alpha", "beta", "gamma"}) write_node_project(tmp / name);
  for (const char* name : {"alpha", "beta", "gamma"}) register_folder(tmp / name);
  exec("UPDATE projects SET status = 'inactive', staging_url = 'https://staging', is_favorite = 1");
  add_project_tag(db, 3, "kept");
  fs::remove_all(tmp / "beta");
  write_node_project(tmp / "alpha", R"(,"lint":"eslint .")");
  write_node_project(tmp / "gamma", R"(,"lint":"eslint .")");

  // beta counts as scanned although it was skipped; alpha and gamma are updated because each
  // gained the lint script.
  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":3,"updated":2,"skipped":["beta"]})");
  EXPECT_EQ(sqlite3("SELECT p.name, count(c.id), p.status, p.staging_url, p.is_favorite FROM projects p "
                    "JOIN project_commands c ON c.project_id = p.id GROUP BY p.id ORDER BY p.id"),
            "alpha|3|inactive|https://staging|1\n"
            "beta|2|inactive|https://staging|1\n"
            "gamma|3|inactive|https://staging|1\n");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM project_tags WHERE project_id = 3"), "1\n");
}

// A rescan that finds nothing new writes nothing and says so; the one project
// that changed is the one counted.
TEST_F(RegistrationTest, RescanOfUnchangedProjectsWritesNothingAndCountsOnlyRealUpdates) {
  write_node_project(tmp / "web");
  // API_KEY now stands in both .env.example and .env; the stored rows must still equal a second
  // analysis, or web would count as updated.
  write_file(tmp / "web" / ".env", "API_KEY=x\nDEBUG=1\n");
  write_file(tmp / "web" / "README.md", "# Web\n\nThe shop.\n");
  write_file(tmp / "web" / ".git" / "config", "[remote \"origin\"]\n\turl = git@github.com:acme/web.git\n");
  write_file(tmp / "mono" / "apps" / "api" / "go.mod", "module example.com/api\n");
  write_node_project(tmp / "mono" / "apps" / "site");
  write_file(tmp / "svc" / "Cargo.toml", "[dependencies]\naxum = \"0.7\"\n");
  write_file(tmp / "svc" / "compose.yml", "services:\n  db:\n    image: postgres:16\n    ports:\n      - \"5432:5432\"\n");
  for (const char* name : {"web", "mono", "svc"}) register_folder(tmp / name);
  const std::string rows = sqlite3("SELECT * FROM projects") + sqlite3("SELECT * FROM project_tech_stacks") +
                           sqlite3("SELECT * FROM project_commands") + sqlite3("SELECT * FROM project_env_vars") +
                           sqlite3("SELECT * FROM project_ports");
  // Taken after the setup's writes and compared after both kinds of rescan, so a write by either
  // one shows.
  const sqlite::ChangeStamp before = db.lock()->change_stamp();

  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":3,"updated":0,"skipped":[]})");
  EXPECT_EQ(rescan_project(db, 2).id, 2);
  EXPECT_TRUE(db.lock()->change_stamp() == before) << "a rescan that found nothing new wrote";

  // One new script in one project: that project alone is written and counted.
  write_node_project(tmp / "web", R"(,"lint":"eslint .")");
  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":3,"updated":1,"skipped":[]})");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM project_commands WHERE command = 'npm run lint'"), "1\n");
  const sqlite::ChangeStamp after = db.lock()->change_stamp();
  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":3,"updated":0,"skipped":[]})");
  EXPECT_TRUE(db.lock()->change_stamp() == after);
  EXPECT_NE(rows, sqlite3("SELECT * FROM projects") + sqlite3("SELECT * FROM project_tech_stacks") +
                      sqlite3("SELECT * FROM project_commands") + sqlite3("SELECT * FROM project_env_vars") +
                      sqlite3("SELECT * FROM project_ports"));
}

TEST_F(RegistrationTest, RescanAllSkipsAFailedAnalysisAndGoesOn) {
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) write_node_project(tmp / name);
  // delta comes after the two that fail, so its update shows that the loop went on.
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) register_folder(tmp / name);
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) write_node_project(tmp / name, R"(,"lint":"x")");
  // The failures a folder can give: the analyser's own error, and any other.
  auto analyse = [&](const fs::path& folder) {
    if (folder.filename() == "beta") throw AppError::other("Directory does not exist: " + folder.string());
    // Not an AppError: the rescan catches std::exception around the analysis, wider than the
    // AppError it turns into a skipped entry around the merge.
    if (folder.filename() == "gamma") throw std::runtime_error("out of luck");
    return analyzer::run_analysis(folder);
  };
  EXPECT_EQ(json_of(rescan_all_projects_with(db, analyse)),
            R"({"scanned":4,"updated":2,"skipped":["beta","gamma"]})");
  EXPECT_EQ(sqlite3("SELECT project_id, count(*) FROM project_commands GROUP BY project_id"),
            "1|3\n2|2\n3|2\n4|3\n");
  EXPECT_FALSE(in_transaction());
}

TEST_F(RegistrationTest, RescanAllSkipsAFailedMergeAndRollsItBack) {
  for (const char* name : {"alpha", "beta", "gamma"}) write_node_project(tmp / name);
  for (const char* name : {"alpha", "beta", "gamma"}) register_folder(tmp / name);
  for (const char* name : {"alpha", "beta", "gamma"}) write_node_project(tmp / name, R"(,"lint":"x")");
  // beta's merge fails after its detected stacks were already deleted.
  exec("CREATE TRIGGER refuse_beta BEFORE INSERT ON project_commands WHEN NEW.project_id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Ids are read along with names, so stacks that were deleted and inserted anew would not pass
  // for untouched ones.
  const std::string beta_stacks = "SELECT id, name FROM project_tech_stacks WHERE project_id = 2";
  const std::string stacks_before = sqlite3(beta_stacks);

  EXPECT_EQ(json_of(rescan_all_projects(db)), R"({"scanned":3,"updated":2,"skipped":["beta"]})");
  // gamma's three commands depend on beta's rollback: with that transaction still open, the next
  // BEGIN would fail and end the run.
  EXPECT_EQ(sqlite3("SELECT project_id, count(*) FROM project_commands GROUP BY project_id"),
            "1|3\n2|2\n3|3\n");
  EXPECT_EQ(sqlite3(beta_stacks), stacks_before);
  EXPECT_FALSE(in_transaction());
}

TEST_F(RegistrationTest, RescanAllFailsWhenACommitFailsAndKeepsEarlierMerges) {
  for (const char* name : {"alpha", "beta"}) write_node_project(tmp / name);
  for (const char* name : {"alpha", "beta"}) register_folder(tmp / name);
  // The new script makes each merge insert a command, which for beta fires the trigger created
  // below.
  for (const char* name : {"alpha", "beta"}) write_node_project(tmp / name, R"(,"lint":"x")");
  // A reference checked only at COMMIT, broken by beta's merge.
  exec("CREATE TABLE audit (project_id INTEGER REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER audit_beta AFTER INSERT ON project_commands WHEN NEW.project_id = 2 "
       "BEGIN INSERT INTO audit VALUES (999); END");

  // No project 999 exists, so beta's merge itself succeeds and the error first comes at COMMIT;
  // that is thrown on, not turned into a skipped entry.
  EXPECT_EQ(error_of([&] { rescan_all_projects(db); }), "database error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(sqlite3("SELECT project_id, count(*) FROM project_commands GROUP BY project_id"),
            "1|3\n2|2\n");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM audit"), "0\n");
}

}  // namespace
}  // namespace kavel

namespace kavel {
namespace {

// Each rescan of all stores its generation as every project's one detected stack.
RescanSummary rescan_generation(Db& db, int64_t generation) {
  // The folder is not read: the analysis is a single stack whose version is the generation, so 7
  // is stored as "7". As each generation differs from the one before, every project is rewritten,
  // and updated should equal the number of projects.
  return rescan_all_projects_with(db, [generation](const std::filesystem::path&) {
    ProjectAnalysis a;
    a.tech_stacks = {{"gen", std::to_string(generation), "tool"}};
    return a;
  });
}

TEST(RescanDurability, AProcessKilledDuringRescansKeepsEveryRescanItAnswered) {
  constexpr int kProjects = 20;
  dovrin_test::TempDir tmp;
  const auto data = tmp / "data";
  {
    // The block closes the store before the fork, since an SQLite connection must not be carried
    // into a child process.
    auto db = init_db(data);
    auto conn = db->lock();
    for (int i = 0; i < kProjects; ++i) {
      const auto folder = tmp / ("p" + std::to_string(i));
      // The folders have to exist, or the rescan would skip the projects and updated would fall
      // short of 20.
      std::filesystem::create_directories(folder);
      conn->prepare("INSERT INTO projects (name, local_path) VALUES (?1, ?2)")
          .bind_all(folder.filename().string(), folder.string())
          .run();
    }
  }
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(acks[0]);
    // The child opens its own connection. It leaves through _exit alone, which skips the exit
    // handlers and buffered output copied from the parent; the codes 2, 3 and 4 tell a short
    // rescan, a failed write and an exception apart.
    try {
      auto db = init_db(data);
      for (int64_t generation = 1;; ++generation) {
        if (rescan_generation(*db, generation).updated != static_cast<uint64_t>(kProjects)) ::_exit(2);
        // The number is sent only once the rescan has returned, and so after all 20 commits;
        // whatever the parent reads is a promise the store must keep.
        if (::write(acks[1], &generation, sizeof generation) != sizeof generation) ::_exit(3);
      }
    } catch (...) {
      ::_exit(4);
    }
  }
  ::close(acks[1]);
  // A child that ends early closes its end of the pipe, so read gives 0 and the loop below stops
  // instead of waiting for ever; this needs the parent's own write end closed, as done above.
  int64_t answered = 0, generation = 0;
  // Killed in the middle of a later rescan, a few answers in.
  while (answered < 5 && ::read(acks[0], &generation, sizeof generation) == sizeof generation) answered = generation;
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // kill also succeeds on a child that has exited but was not yet waited for, so the status must
  // show death by signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
  while (::read(acks[0], &generation, sizeof generation) == sizeof generation) answered = generation;
  ::close(acks[0]);
  // The loop above has also taken the answers still in the pipe at the kill, so answered is the
  // last one sent, which the comparison below needs.
  ASSERT_GE(answered, 5);

  auto db = init_db(data);  // checks the pages too
  auto conn = db->lock();
  // LEFT JOIN keeps a project that lost its stack as a row with a NULL version, which becomes 0
  // below and fails, instead of dropping out unseen.
  auto stored = conn->prepare(
      "SELECT p.name, CAST(t.version AS INTEGER) FROM projects p "
      "LEFT JOIN project_tech_stacks t ON t.project_id = p.id AND t.detected = 1");
  int rows = 0;
  while (stored.step()) {
    ++rows;
    // With 7 as the last answer, projects that rescan 8 had reached hold 8 and the others 7; 9
    // cannot occur, since rescan 9 starts only after 8 was sent.
    const int64_t kept = stored.get_opt_i64(1).value_or(0);
    // The rescan it was in may have reached this project too, not more.
    EXPECT_TRUE(kept == answered || kept == answered + 1) << stored.get_text(0) << " kept " << kept
                                                           << " after answer " << answered;
  }
  EXPECT_EQ(rows, kProjects);
}

}  // namespace
}  // namespace kavel
