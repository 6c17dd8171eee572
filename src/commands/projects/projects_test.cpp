/*
 * Tests the project and tag commands on a store, with real folders under tmp wherever git flags
 * matter. The JSON list is measured against the ordinary record route: each project is read with
 * get_project and written by the record writer, and the texts must be identical. Direct SQL sets
 * times, broken values and foreign links that the commands would not produce, and reads rows back
 * independently. Where order matters the times are set by hand, since rows created within the same
 * second would tie.
 */
#include "commands/projects/projects.h"

#include <functional>

#include "commands/projects/project_items.h"
#include "commands/projects/store_fixture.h"
#include "db/record_json.h"

namespace kavel {
namespace {

using dovrin_test::write_file;

// The optional fields stay absent, so creating stores the defaults and updating keeps the present
// values.
ProjectInput input(std::string name, std::string path) {
  ProjectInput in;
  in.name = std::move(name);
  in.local_path = std::move(path);
  return in;
}

class ProjectsTest : public StoreTest {};

TEST_F(ProjectsTest, CreateWithNameAndPathAnswersTheStoredDefaults) {
  // Even a git repository with a remote is answered with both flags false.
  write_file(tmp / "shop/.git/config", "[remote \"origin\"]\n\turl = x\n");
  Project p = create_project(db, input("Shop", (tmp / "shop").string()));
  // The two times depend on the clock and are taken from the answer; everything else is fixed,
  // including the order of the keys.
  EXPECT_EQ(json_of(p), R"({"id":1,"name":"Shop","description":"","localPath":")" + (tmp / "shop").string() +
                            R"(","status":"active","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","productionUrl":"","stagingUrl":"","adminUrl":"","lastWorkedAt":null,"createdAt":")" +
                            p.created_at + R"(","updatedAt":")" + p.updated_at +
                            R"(","archivedAt":null,"isFavorite":false,"isGitRepository":false,"hasGitRemote":false,"tags":[]})");
  EXPECT_EQ(p.created_at.size(), 19u);  // "YYYY-MM-DD HH:MM:SS"

  // Reading the same project again does look at the folder, and the remote section in its config
  // sets both flags.
  Project got = get_project(db, p.id);
  EXPECT_TRUE(got.is_git_repository);
  EXPECT_TRUE(got.has_git_remote);
}

TEST_F(ProjectsTest, SameFolderTwiceIsRefusedNamingTheProjectThatHasIt) {
  // The quotes in the name show that the message carries it as it is, without escaping.
  create_project(db, input("Shop \"main\"", "/p/a"));
  const int64_t other = create_project(db, input("B", "/p/b")).id;
  const std::string refusal = "This folder is already registered as the project \"Shop \"main\"\".";
  EXPECT_EQ(error_of([&] { create_project(db, input("C", "/p/a")); }), refusal);
  EXPECT_EQ(error_of([&] { update_project(db, other, input("B", "/p/a")); }), refusal);
  // Neither refusal left a trace: there is no third row, and B still has its own folder.
  EXPECT_EQ(sqlite3("SELECT name, local_path FROM projects ORDER BY id"), "Shop \"main\"|/p/a\nB|/p/b\n");
  // A project keeps its own folder when it is changed.
  EXPECT_EQ(update_project(db, other, input("B2", "/p/b")).name, "B2");
}

TEST_F(ProjectsTest, UpdateKeepsAbsentFieldsAndReplacesPresentOnes) {
  ProjectInput in = input("A", "/p/a");
  in.description = "old";
  in.framework = "vite";
  in.status = "inactive";
  int64_t id = create_project(db, in).id;
  // The old change time makes a new stamp visible even within the same second. The work time is
  // set so that the test can see it survive the update.
  exec("UPDATE projects SET updated_at='2000-01-01 00:00:00', last_worked_at='2001-01-01 00:00:00'");

  ProjectInput change = input("B", "/p/b");
  change.description = "";  // the empty text replaces too
  Project p = update_project(db, id, change);
  EXPECT_EQ(p.name, "B");
  EXPECT_EQ(p.local_path, "/p/b");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.framework, "vite");
  // An absent status keeps the stored one; it must not fall back to active, the default that
  // applies when creating.
  EXPECT_EQ(p.status, "inactive");
  EXPECT_NE(p.updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(p.last_worked_at, "2001-01-01 00:00:00");
  EXPECT_TRUE(p.tags.empty());
}

TEST_F(ProjectsTest, UnknownIds) {
  create_project(db, input("A", "/p/a"));
  const std::string before = sqlite3(".dump");
  EXPECT_EQ(error_of([&] { get_project(db, 99); }), "database error: Query returned no rows");
  // The folder is free, so the check passes and the UPDATE matches no row; the error comes from
  // reading the row back.
  EXPECT_EQ(error_of([&] { update_project(db, 99, input("X", "/p/x")); }),
            "database error: Query returned no rows");
  // These commands run statements that match nothing and read nothing back, so an unknown id
  // passes silently.
  EXPECT_EQ(error_of([&] { delete_project(db, 99); }), "no error");
  EXPECT_EQ(error_of([&] { set_project_status(db, 99, "inactive"); }), "no error");
  EXPECT_EQ(error_of([&] { set_project_favorite(db, 99, true); }), "no error");
  EXPECT_EQ(error_of([&] { touch_last_worked(db, 99); }), "no error");
  EXPECT_EQ(error_of([&] { remove_project_tag(db, 99, 98); }), "no error");
  // Equal dumps show that neither the failing calls nor the silent ones wrote anything.
  EXPECT_EQ(sqlite3(".dump"), before);
}

TEST_F(ProjectsTest, StatusFavoriteAndTouch) {
  int64_t id = create_project(db, input("A", "/p/a")).id;
  // With an old date in place, the next check can see that status and favourite leave updated_at
  // alone and set no work time.
  exec("UPDATE projects SET updated_at='2000-01-01 00:00:00'");
  set_project_status(db, id, "paused");
  set_project_favorite(db, id, true);
  EXPECT_EQ(sqlite3("SELECT status, is_favorite, updated_at, last_worked_at IS NULL FROM projects"),
            "paused|1|2000-01-01 00:00:00|1\n");
  set_project_favorite(db, id, false);
  touch_last_worked(db, id);
  // Both times are set by one statement, and SQLite keeps the current time constant within it, so
  // they are exactly equal.
  EXPECT_EQ(sqlite3("SELECT is_favorite, updated_at = last_worked_at, updated_at > '2000' FROM projects"),
            "0|1|1\n");
}

TEST_F(ProjectsTest, ListOrdersFavouritesThenLatestWorkAndFillsTagsAndGitFlags) {
  write_file(tmp / "b/.git/config", "[core]\n");
  int64_t a = create_project(db, input("a", (tmp / "a").string())).id;
  int64_t b = create_project(db, input("b", (tmp / "b").string())).id;
  int64_t c = create_project(db, input("c", (tmp / "c").string())).id;
  // Each project tests one rule: a has the oldest date but is a favourite, b is placed by its work
  // in March despite a change date in January, and c, never worked on, by its change in February.
  // The result is a, b, c.
  exec("UPDATE projects SET updated_at='2024-01-01 00:00:00';"
       "UPDATE projects SET is_favorite=1 WHERE name='a';"
       "UPDATE projects SET last_worked_at='2024-03-01 00:00:00' WHERE name='b';"
       "UPDATE projects SET updated_at='2024-02-01 00:00:00' WHERE name='c';");
  // Sorted without case: byte order would put "Zeta" first.
  add_project_tag(db, b, "Zeta");
  add_project_tag(db, b, "alpha");
  add_project_tag(db, c, "beta");

  const nlohmann::json list = nlohmann::json::parse(list_projects_json(db));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], a);
  EXPECT_EQ(list[1]["id"], b);
  EXPECT_EQ(list[2]["id"], c);
  EXPECT_EQ(list[0]["tags"].dump(), "[]");
  // Tag ids follow the order of adding, so alpha with id 2 standing before Zeta with id 1 shows
  // that the name decides.
  EXPECT_EQ(list[1]["tags"].dump(), R"([{"id":2,"name":"alpha"},{"id":1,"name":"Zeta"}])");
  EXPECT_EQ(list[2]["tags"].dump(), R"([{"id":3,"name":"beta"}])");
  EXPECT_FALSE(list[0]["isGitRepository"]);
  // The config has no remote section, so the folder counts as a repository without a remote.
  EXPECT_TRUE(list[1]["isGitRepository"]);
  EXPECT_FALSE(list[1]["hasGitRemote"]);
  // The list and the single read get their tags by different code and must agree.
  EXPECT_EQ(json_of(get_project(db, b).tags), list[1]["tags"].dump());
}

// The listing is written straight from the rows: it must be the text the
// record writer gives for each project.
TEST_F(ProjectsTest, ListIsTheRecordWritersTextOfEveryProject) {
  // Covers four kinds of folder: a repository with a remote, one without, a worktree whose .git is
  // a file pointing to another repository, and, for the plain project below, no folder at all.
  write_file(tmp / "remote/.git/config", "[remote \"origin\"]\n");
  write_file(tmp / "local/.git/config", "[core]\n");
  write_file(tmp / "worktree/.git", "gitdir: ../remote/.git\n");
  // Quotes, a backslash, line breaks, a control character and non-ASCII letters all have to be
  // escaped, or left alone, exactly as the record writer does it.
  ProjectInput odd = input("quote \" back \\ line\n tab\t \x01 ünï 日本", (tmp / "remote").string());
  odd.description = "</script>\u2028";
  odd.github_url = "https://example.invalid/x";
  const int64_t first = create_project(db, odd).id;
  const int64_t second = create_project(db, input("local", (tmp / "local").string())).id;
  const int64_t third = create_project(db, input("plain", (tmp / "plain").string())).id;
  const int64_t fourth = create_project(db, input("worktree", (tmp / "worktree").string())).id;
  // The change times become 1 to 4 January in id order. The third project is a favourite, with 7
  // counting as true; the second has work in 2030; the fourth changed after the first. That gives
  // third, second, fourth, first.
  exec("UPDATE projects SET updated_at='2024-01-0' || id || ' 00:00:00';"
       "UPDATE projects SET last_worked_at='2030-01-01 00:00:00', archived_at='2024-05-05 00:00:00' WHERE id=" +
       std::to_string(second) + "; UPDATE projects SET is_favorite=7 WHERE id=" + std::to_string(third));
  // NOCASE folds only ASCII letters, so the name starting with ü sorts by its bytes, after the one
  // starting with z.
  for (const char* tag : {"web", "Api", "ünï", "z\"q"}) add_project_tag(db, first, tag);
  add_project_tag(db, third, "web");
  add_project_tag(db, fourth, "Api");
  // A link to a tag that is gone (as another tool may leave one) shows nothing.
  exec("PRAGMA foreign_keys = OFF; INSERT INTO project_tags (project_id, tag_id) VALUES (" +
       std::to_string(second) + ", 999); PRAGMA foreign_keys = ON;");

  // Takes the ids in the order the list should have and builds the text from single reads, so a
  // wrong order fails as surely as a wrong field.
  auto expected = [&](std::initializer_list<int64_t> ids) {
    std::string text = "[";
    for (int64_t id : ids) {
      if (text.size() > 1) text += ',';
      append_json_value(text, get_project(db, id));
    }
    return text + ']';
  };
  EXPECT_EQ(list_projects_json(db), expected({third, second, fourth, first}));
  // A shorter listing after a longer one keeps nothing of it.
  delete_project(db, second);
  EXPECT_EQ(list_projects_json(db), expected({third, fourth, first}));
}

// A listing may answer from the rows of the one before while nothing was
// written since; every write, by any path, must show in the next one.
TEST_F(ProjectsTest, ListShowsEveryWriteMadeSinceTheLastListing) {
  const int64_t a = create_project(db, input("a", (tmp / "a").string())).id;
  const int64_t b = create_project(db, input("b", (tmp / "b").string())).id;
  // The id is kept for the step that removes this tag later.
  const int64_t tag = add_project_tag(db, a, "web").id;
  // What a listing made afresh holds: every project as get_project gives it, in the listing's order.
  auto fresh_listing = [&] {
    std::string text = "[";
    for (const std::string& id : {sqlite3("SELECT id FROM projects ORDER BY is_favorite DESC, "
                                          "COALESCE(last_worked_at, updated_at) DESC, id")}) {
      // The query's output has one id per line, each ended by a newline. For ids 1 and 2 the
      // newlines are found at 1 and 3, which cuts out the two numbers.
      for (size_t start = 0, end; (end = id.find('\n', start)) != std::string::npos; start = end + 1) {
        if (text.size() > 1) text += ',';
        append_json_value(text, get_project(db, std::stoll(id.substr(start, end - start))));
      }
    }
    return text + ']';
  };
  // Gives each project its own day, so the order does not hang on rows created in the same second.
  exec("UPDATE projects SET updated_at = '2024-01-0' || id || ' 00:00:00'");
  // The steps run in this order and build on each other: the git folder is made for the project
  // added just before, and a is deleted last because earlier steps change it. Making the git
  // folder writes nothing to the store, so there the kept rows are right and only the flags must
  // change.
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"favourite", [&] { set_project_favorite(db, a, true); }},
      {"status", [&] { set_project_status(db, b, "inactive"); }},
      {"worked on", [&] { touch_last_worked(db, b); }},
      {"tag added", [&] { add_project_tag(db, b, "api"); }},
      {"tag removed", [&] { remove_project_tag(db, a, tag); }},
      {"changed", [&] { update_project(db, a, input("renamed", (tmp / "a").string())); }},
      {"written by another program", [&] { sqlite3("UPDATE projects SET name = 'outside' WHERE id = " + std::to_string(b)); }},
      {"added", [&] { create_project(db, input("c", (tmp / "c").string())); }},
      {"git folder made", [&] { write_file(tmp / "c/.git/config", "[remote \"o\"]\n"); }},
      {"written and rolled back", [&] { exec("BEGIN; UPDATE projects SET name = 'gone'; ROLLBACK;"); }},
      {"deleted", [&] { delete_project(db, a); }},
  };
  for (const auto& [what, write] : writes) {
    // Fills the kept rows before the write, so that the listing after it has something outdated it
    // could wrongly repeat.
    list_projects_json(db);
    write();
    EXPECT_EQ(list_projects_json(db), fresh_listing()) << what;
  }
}

TEST_F(ProjectsTest, EmptyCatalogueAndUnmappableRow) {
  EXPECT_EQ(list_projects_json(db), "[]");
  create_project(db, input("A", "/p/a"));
  // The text cannot be converted to a number, so SQLite stores it as text and the typed read
  // refuses it. Index 16 is the last of the 17 columns, counted from 0.
  exec("UPDATE projects SET is_favorite='yes'");
  EXPECT_EQ(error_of([&] { list_projects_json(db); }),
            "database error: Invalid column type Text at index: 16, name: is_favorite");
  // The favourite flag is repaired in the same step, which leaves framework, at index 6, as the
  // only bad column.
  exec("UPDATE projects SET is_favorite=0, framework=x'00'");
  EXPECT_EQ(error_of([&] { list_projects_json(db); }),
            "database error: Invalid column type Blob at index: 6, name: framework");
  // The byte ff never occurs in UTF-8. The cast makes the value text, so it passes the type check
  // and only the encoding check can catch it.
  exec("UPDATE projects SET framework=CAST(x'ff' AS TEXT)");
  EXPECT_EQ(error_of([&] { list_projects_json(db); }), "database error: Invalid UTF-8 in column framework");
}

TEST_F(ProjectsTest, TagsAreSharedRegardlessOfCaseAndOutliveTheirLinks) {
  int64_t p1 = create_project(db, input("A", "/p/a")).id;
  int64_t p2 = create_project(db, input("B", "/p/b")).id;
  // The space and the tab are trimmed off, and this first spelling is what the next two calls get
  // back.
  EXPECT_EQ(json_of(add_project_tag(db, p1, " Web\t")), R"({"id":1,"name":"Web"})");
  EXPECT_EQ(json_of(add_project_tag(db, p2, "web")), R"({"id":1,"name":"Web"})");
  EXPECT_EQ(json_of(add_project_tag(db, p1, "WEB")), R"({"id":1,"name":"Web"})");
  // Three calls leave one tag and two links, because the third repeats the link of the first
  // project.
  EXPECT_EQ(sqlite3("SELECT count(*) FROM tags; SELECT count(*) FROM project_tags"), "1\n2\n");

  remove_project_tag(db, p1, 1);
  remove_project_tag(db, p2, 1);
  EXPECT_EQ(json_of(list_project_tags(db, p1)), "[]");
  // The tag has no links left but is still offered in the list of all tags.
  EXPECT_EQ(json_of(list_all_tags(db)), R"([{"id":1,"name":"Web"}])");
}

TEST_F(ProjectsTest, TagNameChecks) {
  int64_t p = create_project(db, input("A", "/p/a")).id;
  // The ideographic and no-break spaces count as space too; trimming only ASCII would leave them
  // and accept the name.
  EXPECT_EQ(error_of([&] { add_project_tag(db, p, " \t\u3000\u00a0"); }), "Tag name is empty");
  EXPECT_EQ(json_of(add_project_tag(db, p, "\u2003api\u2003")), R"({"id":1,"name":"api"})");
  // The link fails for a missing project; the tag row of the first step stays.
  EXPECT_EQ(error_of([&] { add_project_tag(db, 42, "orphan"); }),
            "database error: FOREIGN KEY constraint failed");
  add_project_tag(db, p, "Beta");
  // Beta has id 3 because the tag of the failed call kept id 2. The list is ordered by name, so
  // orphan comes last.
  EXPECT_EQ(json_of(list_all_tags(db)), R"([{"id":1,"name":"api"},{"id":3,"name":"Beta"},{"id":2,"name":"orphan"}])");
}

TEST_F(ProjectsTest, DeleteCascadesToEveryChildRowButKeepsTagsAndImages) {
  int64_t p = create_project(db, input("A", "/p/a")).id;
  int64_t other = create_project(db, input("B", "/p/b")).id;
  // Both projects get the same set of children, so the counts afterwards tell a delete that is too
  // narrow from one that is too wide.
  for (int64_t id : {p, other}) {
    const std::string pid = std::to_string(id);
    CommandInput cmd;
    cmd.name = "dev";
    cmd.command = "npm run dev";
    create_project_command(db, id, cmd);
    add_project_port(db, id, 3000, "web");
    sync_env_vars(db, id, {{"API_KEY", true, ".env", false}});
    DeploymentInput dep;
    dep.provider = "fly";
    create_deployment(db, id, dep);
    add_project_tag(db, id, "web");
    // The step takes the id of the sequence inserted just before it, so it hangs on the sequence
    // and the delete has to cascade through two levels to reach it.
    exec("INSERT INTO project_tech_stacks (project_id, name) VALUES (" + pid + ", 'React');"
         "INSERT INTO project_notes (project_id, title) VALUES (" + pid + ", 'n');"
         "INSERT INTO work_sessions (project_id) VALUES (" + pid + ");"
         "INSERT INTO command_runs (project_id, command) VALUES (" + pid + ", 'x');"
         "INSERT INTO ai_summaries (project_id, summary_type) VALUES (" + pid + ", 's');"
         "INSERT INTO project_startup_sequences (project_id, name) VALUES (" + pid + ", 'seq');"
         "INSERT INTO project_startup_steps (sequence_id, name) VALUES (last_insert_rowid(), 'step');");
  }
  // The image is inserted without any project id, so no cascade from a project should reach it.
  exec("INSERT INTO note_images (mime, data) VALUES ('image/png', x'00')");

  delete_project(db, p);
  // One row with a count for each table. The tag count is 1 even before the delete, because both
  // projects share the same tag.
  const std::string counts =
      "SELECT (SELECT count(*) FROM projects), (SELECT count(*) FROM project_commands),"
      " (SELECT count(*) FROM project_ports), (SELECT count(*) FROM project_env_vars),"
      " (SELECT count(*) FROM deployments), (SELECT count(*) FROM project_tags),"
      " (SELECT count(*) FROM project_tech_stacks), (SELECT count(*) FROM project_notes),"
      " (SELECT count(*) FROM work_sessions), (SELECT count(*) FROM command_runs),"
      " (SELECT count(*) FROM ai_summaries), (SELECT count(*) FROM project_startup_sequences),"
      " (SELECT count(*) FROM project_startup_steps), (SELECT count(*) FROM tags),"
      " (SELECT count(*) FROM note_images)";
  // Only the other project's rows are left; tags and images stay.
  EXPECT_EQ(sqlite3(counts), "1|1|1|1|1|1|1|1|1|1|1|1|1|1|1\n");
  // A count of 1 does not say whose row is left, so this checks that it is not the deleted
  // project's.
  EXPECT_EQ(sqlite3("SELECT count(*) FROM project_commands WHERE project_id=" + std::to_string(p)), "0\n");
}

}  // namespace
}  // namespace kavel
