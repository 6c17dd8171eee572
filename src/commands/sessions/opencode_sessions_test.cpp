/*
 * Builds an opencode folder inside a test home, with a real SQLite file, JSON files or both, and
 * checks what list_opencode_sessions makes of it. The cases cover which source wins, how projects
 * are matched, what replaces missing fields, and which damaged or misleading entries are left out.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// "directory" comes last here too, but the reader depends on the order of its own SELECT, not on
// that of the table.
const char* kSession =
    "CREATE TABLE session (id TEXT, title TEXT, time_created INTEGER, time_updated INTEGER,"
    " directory TEXT);";

struct OpencodeHome : Home {
  using Home::Home;
  // Built from the base class's home, which is ready before these members are initialised;
  // "storage" in turn needs "base" declared first.
  fs::path base = home / ".local/share/opencode";
  fs::path storage = base / "storage";

  void project_file(const std::string& name, const nlohmann::json& json) const {
    write_file(storage / "project" / name, json.dump());
  }
  void session_file(const std::string& project_id, const std::string& name,
                    const std::string& text) const {
    write_file(storage / "session" / project_id / name, text);
  }
};

TEST(OpencodeSessions, DatabaseSessionsWinOverJsonStorage) {
  OpencodeHome h;
  // The "null" row fails on its title. The "real" row fails on 1.5, which SQLite keeps as a real
  // even in an INTEGER column. "same-name" ends in a like-named folder but has another path.
  make_db(h.base / "opencode.db",
          std::string(kSession) +
              "INSERT INTO session VALUES ('ms', 'Millis', 1700000000000, 1700000000000, '" +
              h.project.string() + "');"
              "INSERT INTO session VALUES ('sec', 'Seconds', 1700000000, 1700000001, '" + h.project.string() + "');"
              "INSERT INTO session VALUES ('null', NULL, 1, 1, '" + h.project.string() + "');"
              "INSERT INTO session VALUES ('real', 'r', 1.5, 1, '" + h.project.string() + "');"
              "INSERT INTO session VALUES ('same-name', 's', 1700000000, 1700000002, '/x/app');"
              "INSERT INTO session VALUES ('far', 'f', 1, 1, '/x/other');");
  // This project matches and has a session, so "old" would show up if the JSON storage were read
  // as well.
  h.project_file("p.json", {{"id", "p1"}, {"worktree", h.project.string()}});
  h.session_file("p1", "old.json", R"({"id":"old"})");

  const auto records = list_opencode_sessions(h.home, h.project);
  // Query order: the raw column, milliseconds above seconds.
  ASSERT_THAT(ids(records), ElementsAre("ms", "sec"));
  // 1700000000000 milliseconds and 1700000000 seconds are the same moment, so both rows must give
  // the same text.
  EXPECT_EQ(records[0].created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(records[1].created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(records[0].title, "Millis");
  EXPECT_EQ(records[0].tool, "OpenCode");
  EXPECT_EQ(records[0].source_path, (h.base / "opencode.db").string());
}

TEST(OpencodeSessions, JsonStorageWhenTheDatabaseHasNoneOfTheProject) {
  OpencodeHome h;
  make_db(h.base / "opencode.db",
          std::string(kSession) + "INSERT INTO session VALUES ('far', 'f', 1, 1, '/x/other');");
  // The trailing slash must not matter, since paths are compared by their components.
  h.project_file("a.json", {{"id", "p1"}, {"worktree", h.project.string() + "/"}});
  h.project_file("b.json", {{"id", "p2"}, {"path", "/elsewhere/app"}});  // same name, another folder
  // A null "worktree" is present, so the matching "path" is not consulted and p3 stays out.
  h.project_file("c.json", {{"id", "p3"}, {"worktree", nullptr}, {"path", h.project.string()}});
  h.project_file("d.json", {{"id", "p4"}, {"worktree", "/"}});
  h.project_file("e.json", {{"id", "p5"}, {"worktree", "/other/place"}});
  write_file(h.storage / "project/broken.json", R"({"id":"p6","worktree":")");
  h.session_file("p1", "full.json",
                 R"({"id":"s1","title":"Full","time":{"created":1717236000000,"updated":1717236060000}})");
  // It has no id, title or creation time: the first two come from the file name, the last from the
  // modification time set below. 12:00 at +02:00 becomes 10:00 in UTC.
  h.session_file("p1", "stem-only.json", R"({"updatedAt":"2024-06-01T12:00:00+02:00"})");
  set_mtime(h.storage / "session/p1/stem-only.json", 1700000000);
  h.session_file("p1", "cut.json", R"({"id":"cut)");
  // The byte 0xFF never occurs in valid UTF-8, so this file must not yield a session.
  h.session_file("p1", "bytes.json", "{\"id\":\"\xff\"}");
  h.session_file("p2", "b.json", R"({"id":"s2","time":{"created":1}})");
  for (const char* p : {"p3", "p4", "p5", "p6"}) h.session_file(p, "x.json", R"({"id":"wrong"})");

  const auto records = list_opencode_sessions(h.home, h.project);
  // The order of files in a folder is not fixed, so the ids are compared as a set.
  ASSERT_THAT(ids(records), UnorderedElementsAre("s1", "stem-only"));
  const auto& s1 = by_id(records, "s1");
  EXPECT_EQ(s1.title, "Full");
  EXPECT_EQ(s1.created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(s1.updated_at, "2024-06-01T10:01:00+00:00");
  const auto& stem = by_id(records, "stem-only");
  EXPECT_EQ(stem.title, "stem-only");
  EXPECT_EQ(stem.created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(stem.updated_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(stem.source_path, (h.storage / "session/p1/stem-only.json").string());
}

TEST(OpencodeSessions, RootWorktreeMatchesOnlyTheRoot) {
  OpencodeHome h;
  h.project_file("root.json", {{"id", "r"}, {"worktree", "/"}});
  h.session_file("r", "s.json", R"({"id":"root-session"})");
  // "/" is a parent of every project, but a match needs equal paths, not a shared beginning.
  EXPECT_TRUE(list_opencode_sessions(h.home, h.project).empty());
  EXPECT_THAT(ids(list_opencode_sessions(h.home, "/")), ElementsAre("root-session"));
}

TEST(OpencodeSessions, ProjectIdsThatLeaveTheSessionFolderAreRefused) {
  OpencodeHome h;
  for (const char* id : {"../escape", "a/b", "a\\b", "..", "."}) {
    // The ids contain slashes and dots, so a hash of each one makes the file name.
    h.project_file(std::string("p") + std::to_string(std::hash<std::string>{}(id)) + ".json",
                   {{"id", id}, {"worktree", h.project.string()}});
  }
  // The files below lie where "../escape", "a/b", "." and ".." would lead if joined to the session
  // folder, so accepting one of those ids would bring up its session.
  write_file(h.storage / "escape/s.json", R"({"id":"outside"})");
  h.session_file("a/b", "s.json", R"({"id":"nested"})");
  write_file(h.storage / "session/s.json", R"({"id":"session-root"})");
  write_file(h.storage / "s.json", R"({"id":"storage-root"})");
  EXPECT_TRUE(list_opencode_sessions(h.home, h.project).empty());
}

TEST(OpencodeSessions, DamagedDatabaseFallsBackAndNoFolderIsEmpty) {
  OpencodeHome h;
  EXPECT_TRUE(list_opencode_sessions(h.home, h.project).empty());
  // Plain text in place of a database gives no rows, so the session must come from the JSON
  // storage.
  write_file(h.base / "opencode.db", "definitely not sqlite");
  h.project_file("p.json", {{"id", "p1"}, {"worktree", h.project.string()}});
  h.session_file("p1", "s.json", R"({"id":"from-json"})");
  EXPECT_THAT(ids(list_opencode_sessions(h.home, h.project)), ElementsAre("from-json"));
}

}  // namespace
}  // namespace kavel::sessions
