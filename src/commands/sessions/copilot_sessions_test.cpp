/*
 * Fills a home folder with VS Code chats, session folders and the two Copilot databases, then
 * checks which records list_copilot_sessions returns and from which store. The tests cover the
 * precedence between stores, the fallbacks for id, title, preview and times, the match on the
 * project's folder, and what a damaged or unlistable store costs. A table of small texts at the
 * end checks yaml_scalar by itself.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;

void vscode_chat(const Home& h, const std::string& id) {
  const fs::path w = h / ".config/Code/User/workspaceStorage/w";
  write_file(w / "workspace.json", nlohmann::json{{"folder", "file://" + h.project.string()}}.dump());
  write_file(w / "chatSessions" / (id + ".json"), R"({"title":"from vscode"})");
}

// Without constraints a summary can be NULL, which the folder-matching test uses.
const char* kSessionStore =
    "CREATE TABLE sessions (id TEXT, summary TEXT, created_at TEXT, updated_at TEXT, cwd TEXT);";

TEST(CopilotSessions, SessionInVscodeAndDatabaseIsListedOnceFromVscode) {
  Home h;
  vscode_chat(h, "shared");
  // "shared" is also a VS Code chat and must keep that title. "own" has the later update time yet
  // is expected second, since the stores are appended in turn and not sorted together.
  make_db(h / ".copilot/session-store.db",
          std::string(kSessionStore) +
              "INSERT INTO sessions VALUES ('shared', 'from db', '2024-01-01', '2024-01-02', '" +
              h.project.string() + "');"
              "INSERT INTO sessions VALUES ('own', 'db only', '2024-01-01', '2024-01-03', '" +
              h.project.string() + "');");
  const auto records = list_copilot_sessions(h.home, h.project);
  // An ASSERT, because records[1] below would be out of range if a session were missing.
  ASSERT_THAT(ids(records), ElementsAre("shared", "own"));
  EXPECT_EQ(records[0].title, "from vscode");
  EXPECT_EQ(records[0].tool, "Copilot");
  EXPECT_EQ(records[1].title, "db only");
  EXPECT_EQ(records[1].created_at, "2024-01-01");
  EXPECT_EQ(records[1].updated_at, "2024-01-03");
  EXPECT_EQ(records[1].source_path, (h / ".copilot/session-store.db").string());
}

TEST(CopilotSessions, CommandLineSessionFolders) {
  Home h;
  const fs::path state = h / ".copilot/session-state";
  // One file with three cases: a quoted empty summary that must not become the title, a bare
  // number as a time, and a quoted time with an offset.
  write_file(state / "s1/workspace.yaml",
             "id: cli-1\ncwd: " + h.project.string() + "\nsummary: ''\ncreated_at: 1717236000\n"
             "updated_at: \"2024-06-01T12:00:00+02:00\"\n");
  // The prompt sits behind a line that is not JSON and an assistant's event, and neither may end
  // the search. "second" must not be reached.
  write_file(state / "s1/events.jsonl",
             "not json\n"
             R"({"type":"assistant.message","data":{"content":"no"}})" "\n"
             R"({"type":"user.message","data":{"content":"first   prompt"}})" "\n"
             R"({"type":"user.message","data":{"content":"second"}})" "\n");
  // With Windows line ends, a carriage return left on the cwd would keep it from matching the
  // project. This folder also has no id and no events file, so it is named after the folder and
  // points to its yaml.
  write_file(state / "s2/workspace.yaml", "cwd: " + h.project.string() + "\r\nsummary: Summed up\r\n");
  write_file(state / "s3/workspace.yaml", "cwd: /other/place\n");
  write_file(state / "s6/workspace.yaml", "cwd: /somewhere/else/app\n");  // another folder of the same name
  // Without a cwd the session belongs to no known project and is left out.
  write_file(state / "s4/workspace.yaml", "id: no-cwd\n");
  write_file(state / "s5/workspace.yaml", "cwd: " + h.project.string() + "\n");
  // The byte 0xff is never valid in UTF-8, so no prompt comes out of this file; it still exists
  // and is therefore the source path.
  write_file(state / "s5/events.jsonl", "{\"type\":\"user.message\",\"data\":{\"content\":\"\xff\"}}\n");
  // The yaml has no times of its own, so this modification time, 2023-11-14 22:13:20 UTC, is
  // expected as created_at.
  set_mtime(state / "s5/workspace.yaml", 1700000000);

  const auto records = list_copilot_sessions(h.home, h.project);
  // Left are s1, s2 and s5; the others name another folder or none. They are looked up by id, so
  // the test does not rely on the order in which folders are listed.
  ASSERT_EQ(records.size(), 3u);
  const auto& s1 = by_id(records, "cli-1");
  EXPECT_EQ(s1.title, "first prompt");
  EXPECT_EQ(s1.preview, "first prompt");
  EXPECT_EQ(s1.created_at, "1717236000");  // handed over as text, kept as written
  // 12:00 at an offset of +02:00 is 10:00 in UTC.
  EXPECT_EQ(s1.updated_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(s1.source_path, (state / "s1/events.jsonl").string());
  const auto& s2 = by_id(records, "s2");
  EXPECT_EQ(s2.title, "Summed up");
  EXPECT_EQ(s2.preview, "Summed up");
  const auto& s5 = by_id(records, "s5");
  // With neither a summary nor a readable prompt, the title falls back to the id, here the
  // folder's name.
  EXPECT_EQ(s5.title, "s5");
  EXPECT_EQ(s5.created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(s5.source_path, (state / "s5/events.jsonl").string());
  EXPECT_EQ(by_id(records, "s2").source_path, (state / "s2/workspace.yaml").string());
}

TEST(CopilotSessions, ASessionFolderIsTitledByItsSummaryBeforeItsFirstPrompt) {
  Home h;
  const fs::path state = h / ".copilot/session-state";
  const std::string first_120 = std::string(60, 'x') + std::string(60, 'y');
  write_file(state / "s1/workspace.yaml", "cwd: " + h.project.string() + "\nsummary: Fix the login bug\n");
  write_file(state / "s1/events.jsonl", R"({"type":"user.message","data":{"content":"please look at login"}})" "\n");
  // The summary has 121 characters, one over the title limit, so it is cut to 120 plus "..."; s3
  // has exactly 120 and stays whole. The prompt still supplies the preview of s2.
  write_file(state / "s2/workspace.yaml", "cwd: " + h.project.string() + "\nsummary: " + first_120 + "z\n");
  write_file(state / "s2/events.jsonl", R"({"type":"user.message","data":{"content":"short prompt"}})" "\n");
  write_file(state / "s3/workspace.yaml", "cwd: " + h.project.string() + "\nsummary: " + first_120 + "\n");

  const auto records = list_copilot_sessions(h.home, h.project);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(by_id(records, "s1").title, "Fix the login bug");
  EXPECT_EQ(by_id(records, "s1").preview, "please look at login");
  EXPECT_EQ(by_id(records, "s2").title, first_120 + "...");
  EXPECT_EQ(by_id(records, "s2").preview, "short prompt");
  EXPECT_EQ(by_id(records, "s3").title, first_120);
}

TEST(CopilotSessions, DatabasesMatchTheProjectsFolderAndSkipNullColumns) {
  // "_" of the folder name is no wildcard: .../myXapp is another project;
  // so are another folder of the same name and the name in other letters.
  Home h("work/my_app");
  const std::string here = h.project.string();
  const std::string parent = h.project.parent_path().string();
  // Only "ours" may come through. The row "null" has the right folder and the latest time but
  // lacks a summary, so it is dropped and not listed without a title.
  make_db(h / ".copilot/session-store.db",
          std::string(kSessionStore) +
              "INSERT INTO sessions VALUES ('x', 's', 'c', '3', '" + parent + "/myXapp');"
              "INSERT INTO sessions VALUES ('upper', 's', 'c', '2', '" + parent + "/MY_APP');"
              "INSERT INTO sessions VALUES ('same-name', 's', 'c', '2', '/v/my_app');"
              "INSERT INTO sessions VALUES ('ours', 's', 'c', '2', '" + here + "');"
              "INSERT INTO sessions VALUES ('null', NULL, 'c', '9', '" + here + "');"
              "INSERT INTO sessions VALUES ('far', 's', 'c', '9', '/v/other');");
  // d1 has no title and takes its workspace's name. "ours" repeats an id of the first database,
  // while d2 and d3 belong to other folders, d3 to one of the same name.
  make_db(h / ".copilot/data.db",
          "CREATE TABLE workspaces (name TEXT, project_id TEXT, session_id TEXT);"
          "CREATE TABLE projects (id TEXT, main_repo_path TEXT);"
          "CREATE TABLE sessions (id TEXT, title TEXT, created_at TEXT, updated_at TEXT);"
          "INSERT INTO projects VALUES ('p1', '" + here + "');"
          "INSERT INTO projects VALUES ('p2', '/repos/other');"
          "INSERT INTO projects VALUES ('p3', '/repos/my_app');"
          "INSERT INTO workspaces VALUES ('Workspace name', 'p1', 'd1');"
          "INSERT INTO workspaces VALUES ('w', 'p1', 'ours');"
          "INSERT INTO workspaces VALUES ('w', 'p2', 'd2');"
          "INSERT INTO workspaces VALUES ('w', 'p3', 'd3');"
          "INSERT INTO sessions VALUES ('d1', NULL, 'c', 'u');"
          "INSERT INTO sessions VALUES ('ours', 'dup', 'c', 'u');"
          "INSERT INTO sessions VALUES ('d2', 'other project', 'c', 'u');"
          "INSERT INTO sessions VALUES ('d3', 'same name', 'c', 'u');");
  const auto records = list_copilot_sessions(h.home, h.project);
  ASSERT_THAT(ids(records), ElementsAre("ours", "d1"));
  // The title is "s" and not "dup", which shows that session-store.db wins over data.db.
  EXPECT_EQ(records[0].title, "s");
  EXPECT_EQ(records[1].title, "Workspace name");
  EXPECT_EQ(records[1].source_path, (h / ".copilot/data.db").string());
}

TEST(CopilotSessions, DamagedStoresCostOnlyThemselves) {
  Home h;
  vscode_chat(h, "v");
  // One database is plain text and the other lacks the tables the query joins. Both are passed
  // over, and the chat "v" and the folder "s" are still listed.
  write_file(h / ".copilot/session-store.db", "plain text where a database should be");
  write_file(h / ".copilot/session-state/s/workspace.yaml", "cwd: " + h.project.string() + "\n");
  make_db(h / ".copilot/data.db", "CREATE TABLE unrelated (x);");
  EXPECT_THAT(ids(list_copilot_sessions(h.home, h.project)), ElementsAre("v", "s"));
}

TEST(CopilotSessions, NoCopilotFolderGivesVscodeChatsAlone) {
  Home h;
  vscode_chat(h, "v");
  EXPECT_THAT(ids(list_copilot_sessions(h.home, h.project)), ElementsAre("v"));
}

// Unlike a damaged database, a session-state folder that exists but cannot be read fails the whole
// call.
TEST(CopilotSessions, UnlistableSessionStateFails) {
  Home h;
  fs::create_directories(h / ".copilot/session-state");
  fs::permissions(h / ".copilot/session-state", fs::perms::none);
  // Root ignores permission bits, so the listing has to run without that privilege for the error
  // to occur. The outcome is compared as text; 13 is EACCES on Linux.
  const std::string out = unprivileged(h.dir.path(), [&] {
    return std::to_string(list_copilot_sessions(h.home, h.project).size());
  });
  EXPECT_EQ(out, "exception: io error: Permission denied (os error 13)");
}

TEST(YamlScalar, FirstMatchingLineWithQuotesRemoved) {
  struct Case {
    std::string text, key;
    std::optional<std::string> expected;
  };
  // The cases cover a second colon inside the value, an indented key, a value of quotes alone, a
  // repeated key, a longer key that starts alike, a key in other letter case and a bare carriage
  // return. An empty string and nullopt are different results here.
  const Case cases[] = {
      {"cwd: /a/b: c\n", "cwd", "/a/b: c"},
      {"  id: \"x\"\n", "id", "x"},
      {"summary: ''\n", "summary", ""},
      {"id: first\nid: second\n", "id", "first"},
      {"ids: x\nno colon\n", "id", std::nullopt},
      {"Id: x\n", "id", std::nullopt},
      {"id:\r\n", "id", ""},
  };
  // Prints the input text on failure, since the cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(yaml_scalar(c.text, c.key), c.expected) << c.text;
}

}  // namespace
}  // namespace kavel::sessions
