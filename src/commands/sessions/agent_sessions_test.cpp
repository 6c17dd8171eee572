/*
 * Runs list_agent_sessions end to end against stores written into a fixture home. The tests cover
 * which source entries the requested tools produce, how sessions of several tools merge, and what
 * a failing reader, a bad project path or damaged files do to the answer. ListingHome points HOME
 * at the fixture, so a test builds it first, writes its store files and only then asks for the
 * listing. Answers are checked as serialized JSON, as source statuses or as the list of session
 * ids.
 */
#include "commands/sessions/agent_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app_error_support.h"
#include "common/app_error.h"
#include "sessions_test_support.h"

namespace kavel {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;

using dovrin_test::error_text;
using dovrin_test::ScopedEnv;

// The base Home is constructed before `scoped`, so home.string() already names the fixture folder
// when HOME is set to it.
struct ListingHome : Home {
  ScopedEnv scoped{"HOME", home.string()};

  // Writes a transcript of one user line. It has no sessionId, so the id comes from the file name,
  // and no cwd, so it counts for the project only because its folder bears the project's key. The
  // single timestamp serves as both creation and update time.
  void claude(const std::string& id, const std::string& updated) const {
    std::string key = project.string();
    for (char& c : key) {
      // Dots stay as they are; the reader accepts a folder key with or without its dots replaced.
      if (c == '/') c = '-';
    }
    write_file(home / ".claude/projects" / key / (id + ".jsonl"),
               R"({"timestamp":")" + updated + R"(","type":"user","message":{"content":"prompt )" +
                   id + R"("}})" "\n");
  }
  // All chats share the folder "w", so repeated calls rewrite the same marker text and add one
  // file per id.
  void gemini(const std::string& id, const std::string& updated) const {
    write_file(home / ".gemini/tmp/w/.project_root", project.string());
    write_file(home / ".gemini/tmp/w/chats" / (id + ".json"),
               R"({"sessionId":")" + id + R"(","lastUpdated":")" + updated + R"("})");
  }
};

// There is one source per requested name, in request order, and names are compared by case:
// "Claude" is available while "claude" is unsupported. A supported tool without a store is
// "empty", not an error.
TEST(ListAgentSessions, SourcesFollowTheRequest) {
  ListingHome h;
  h.claude("c1", "2024-05-01T10:00:00Z");
  const auto overview = list_agent_sessions(h.project.string(), {"Claude", "Windsurf", "claude", "Gemini"});
  const nlohmann::ordered_json json = overview;
  // ordered_json keeps fields in insertion order, so comparing the dump pins the field order as
  // well as the values.
  EXPECT_EQ(json["sources"].dump(),
            R"([{"tool":"Claude","status":"available","count":1},)"
            R"({"tool":"Windsurf","status":"unsupported","count":0},)"
            R"({"tool":"claude","status":"unsupported","count":0},)"
            R"({"tool":"Gemini","status":"empty","count":0}])");
  EXPECT_EQ(json["sessions"].dump(),
            R"([{"id":"c1","tool":"Claude","title":"prompt c1","preview":"prompt c1",)"
            R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z",)"
            R"("sourcePath":")" + (h.home / ".claude/projects").string() + "/" +
                [&] {
                  // sourcePath names the transcript itself, so the expected text needs the same
                  // folder key that claude() built.
                  std::string key = h.project.string();
                  for (char& c : key) c = c == '/' ? '-' : c;
                  return key;
                }() +
                R"(/c1.jsonl"}])");
}

// Both ties are at 08:00 on 2 May; "c-tie" precedes "g-tie" because Claude is requested before
// Gemini. The third of May leads and the first of May ends the list.
TEST(ListAgentSessions, MergesNewestFirstKeepingTiesInGatheringOrder) {
  ListingHome h;
  h.claude("c-old", "2024-05-01T23:59:59+00:00");
  h.claude("c-tie", "2024-05-02T08:00:00+00:00");
  h.gemini("g-new", "2024-05-03T00:00:00+00:00");
  h.gemini("g-tie", "2024-05-02T08:00:00+00:00");
  const auto overview = list_agent_sessions(h.project.string(), {"Claude", "Gemini"});
  EXPECT_THAT(ids(overview.sessions), ElementsAre("g-new", "c-tie", "g-tie", "c-old"));
}

// The set of ids the Codex reader uses against duplicates lives for one call, so the second scan
// finds "x" again, and the merge keeps both.
TEST(ListAgentSessions, ToolAskedTwiceIsScannedTwice) {
  ListingHome h;
  // The table needs every column the Codex reader selects, and a cwd equal to the project path for
  // the row to be found.
  make_db(h.home / ".codex/state_1.sqlite",
          "CREATE TABLE threads (id TEXT, title TEXT, preview TEXT, created_at_ms INTEGER,"
          " updated_at_ms INTEGER, rollout_path TEXT, cwd TEXT);"
          "INSERT INTO threads VALUES ('x', 't', 'p', 1, 1, '/r', '" + h.project.string() + "');");
  const auto overview = list_agent_sessions(h.project.string(), {"Codex", "Codex"});
  EXPECT_THAT(ids(overview.sessions), ElementsAre("x", "x"));
  ASSERT_EQ(overview.sources.size(), 2u);
  EXPECT_EQ(overview.sources[1].status, "available");
}

// An error in one reader becomes that tool's "error" source with count 0; the tools after it are
// still read.
TEST(ListAgentSessions, FailingReaderIsAnErrorSourceOnly) {
  ListingHome h;
  h.claude("c1", "2024-05-01T10:00:00Z");
  fs::create_directories(h.home / ".gemini/tmp");
  fs::permissions(h.home / ".gemini/tmp", fs::perms::none);
  // Root passes permission checks, so the listing has to run without privileges for the locked
  // folder to fail. Its result comes back as text and is parsed again.
  const std::string out = unprivileged(h.dir.path(), [&] {
    const nlohmann::ordered_json json = list_agent_sessions(h.project.string(), {"Gemini", "Claude"});
    return json.dump();
  });
  const auto json = nlohmann::json::parse(out);
  // Plain nlohmann::json sorts keys, hence count, status, tool here instead of the insertion order
  // seen with ordered_json.
  EXPECT_EQ(json["sources"][0].dump(), R"({"count":0,"status":"error","tool":"Gemini"})");
  EXPECT_EQ(json["sources"][1]["status"], "available");
  EXPECT_EQ(json["sessions"].size(), 1u);
}

// The project path and the home folder are checked even when no tool is requested: the empty list
// succeeds for a real project but still throws for a missing path, an empty path or an absent
// HOME.
TEST(ListAgentSessions, EmptyRequestAndCallFailures) {
  ListingHome h;
  const auto overview = list_agent_sessions(h.project.string(), {});
  EXPECT_EQ(nlohmann::ordered_json(overview).dump(), R"({"sessions":[],"sources":[]})");
  EXPECT_EQ(error_text([&] { list_agent_sessions((h.dir / "missing").string(), {}); }),
            "io error: No such file or directory (os error 2)");
  EXPECT_EQ(error_text([&] { list_agent_sessions("", {}); }),
            "io error: No such file or directory (os error 2)");
  // A file is not refused: it is canonicalised like a folder.
  write_file(h.dir / "file.txt", "");
  EXPECT_NO_THROW(list_agent_sessions((h.dir / "file.txt").string(), {"Claude"}));
  // Takes HOME away for the rest of the test, so this case comes last.
  ScopedEnv unset("HOME", std::nullopt);
  EXPECT_EQ(error_text([&] { list_agent_sessions(h.project.string(), {}); }),
            "home directory is unavailable");
}

// Damage inside a store must cost at most the damaged records: no reader may report "error" or
// throw here.
TEST(ListAgentSessions, EveryReaderSurvivesDamagedStores) {
  ListingHome h;
  const std::string here = h.project.string();
  const fs::path home = h.home;
  std::string key = here;
  std::replace(key.begin(), key.end(), '/', '-');
  // The first line is not UTF-8 and the second is cut off, so both are passed over and the id
  // stays the file stem "a".
  write_file(home / ".claude/projects" / key / "a.jsonl", "{\"sessionId\":\"\xff\"}\n{\"type\":");
  write_file(home / ".claude/history.jsonl", "\xff\xfe\n");
  write_file(home / ".codex/state_1.sqlite", "not sqlite");
  write_file(home / ".codex/sessions/r.jsonl", "{\"type\":\"session_me");
  write_file(home / ".gemini/tmp/w/.project_root", here);
  write_file(home / ".gemini/tmp/w/chats/a.json", "{\"title\":");
  write_file(home / ".config/Cursor/User/workspaceStorage/w/workspace.json", "{\"folder\":");
  // This workspace file is valid and names the project, so the damage lies in the state.vscdb
  // beside it.
  write_file(home / ".config/Code/User/workspaceStorage/w/workspace.json",
             nlohmann::json{{"folder", "file://" + here}}.dump());
  write_file(home / ".config/Code/User/workspaceStorage/w/state.vscdb", "not sqlite");
  write_file(home / ".copilot/session-store.db", "not sqlite");
  write_file(home / ".copilot/session-state/s/workspace.yaml", "\xff: \xff\n");
  write_file(home / ".local/share/opencode/opencode.db", "not sqlite");
  write_file(home / ".local/share/opencode/storage/project/p.json", "{\"id\":");

  const auto overview =
      list_agent_sessions(here, {"Claude", "Codex", "Gemini", "Cursor", "Copilot", "OpenCode"});
  std::vector<std::string> statuses;
  // Joining tool and status lets one matcher check the order of the sources and their states
  // together.
  for (const auto& s : overview.sources) statuses.push_back(s.tool + ":" + s.status);
  // Claude keeps the record of its transcript (made from what came before the bad bytes).
  EXPECT_THAT(statuses, ElementsAre("Claude:available", "Codex:empty", "Gemini:empty",
                                    "Cursor:empty", "Copilot:empty", "OpenCode:empty"));
  EXPECT_THAT(ids(overview.sessions), ElementsAre("a"));
  // Whatever the stores held, the answer is valid JSON text.
  EXPECT_NO_THROW(nlohmann::ordered_json(overview).dump());
}

}  // namespace
}  // namespace kavel
