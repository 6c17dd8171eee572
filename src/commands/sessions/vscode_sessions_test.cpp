/*
 * Checks list_vscode_sessions against storage trees written under the home directory of a Home
 * fixture. In a workspace directory, workspace.json names the project folder, state.vscdb holds
 * the session index and chatSessions holds the chat files. The tests build such trees with the
 * helpers below, list the sessions for a project and compare ids, titles, dates and source paths.
 * Each test makes its own Home, so the tests share no tree and can run in any order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;

fs::path storage(const Home& h, const std::string& app = "Cursor") {
  return h / ".config" / app / "User/workspaceStorage";
}

void workspace(const fs::path& dir, const std::string& folder_uri) {
  write_file(dir / "workspace.json", nlohmann::json{{"folder", folder_uri}}.dump());
}

// The JSON is spliced into a single-quoted SQL literal, so an index containing an apostrophe would
// break the statement. The other.key row makes sure the index is found by its key and not just as
// the first row.
void index_db(const fs::path& dir, const nlohmann::json& index) {
  make_db(dir / "state.vscdb",
          "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
          "INSERT INTO ItemTable VALUES ('other.key', '{}');"
          "INSERT INTO ItemTable VALUES ('chat.ChatSessionStore.index', '" + index.dump() + "');");
}

Sessions cursor(const Home& h, const fs::path& project) {
  return list_vscode_sessions(h.home, project, "Cursor", "Cursor");
}

TEST(VscodeSessions, FolderUrisAreDecodedAndMatched) {
  Home h;
  struct Case {
    std::string uri;
    std::string project;
    bool matches;
  };
  // %20 becomes a space and %C3%A9 the two UTF-8 bytes of one letter, while %zz and a lone % at
  // the end are not valid escapes and stay as written.
  const Case cases[] = {
      {"file:///home/me/My%20App", "/home/me/My App", true},
      {"file:///home/me/100%zz", "/home/me/100%zz", true},
      {"file:///home/me/end%", "/home/me/end%", true},
      {"file:///home/me/caf%C3%A9", "/home/me/caf\u00e9", true},
      // Another machine's folder, or another folder of the same name, is another project.
      {"vscode-remote://ssh-remote+box/local/app", "/local/app", false},
      {"file:///home/me/app", "/local/app", false},
      {"file:///home/me/App", "/home/me/app", false},
      {"file:///home/me/webapp", "/home/me/app", false},
  };
  for (const auto& c : cases) {
    // Each case starts from empty storage; remove_all accepts a path that does not exist, as in
    // the first round.
    fs::remove_all(storage(h));
    workspace(storage(h) / "w", c.uri);
    write_file(storage(h) / "w/chatSessions/s.json", "{}");
    EXPECT_EQ(cursor(h, c.project).size(), c.matches ? 1u : 0u) << c.uri;
  }
  // Path form: a folder whose name differs still matches when it is the project itself.
  fs::remove_all(storage(h));
  // The URI ends in "link" and differs from h.project as text, so the match has to come from both
  // paths leading to the same directory.
  fs::create_directory_symlink(h.project, h.dir / "link");
  workspace(storage(h) / "w", "file://" + (h.dir / "link").string());
  write_file(storage(h) / "w/chatSessions/s.json", "{}");
  EXPECT_EQ(cursor(h, h.project).size(), 1u);
}

TEST(VscodeSessions, IndexEntriesThenUnlistedChatFiles) {
  Home h;
  const fs::path w = storage(h) / "w1";
  workspace(w, "file://" + h.project.string());
  // nlohmann::json keeps object keys sorted, so the dump lists a, b, gone although b is written
  // first here; the expected order of ids follows that.
  index_db(w, {{"entries",
                {{"b", {{"title", "Second"}, {"timing", {{"created", 1717236000000}}}, {"lastMessageDate", 1717236060000}}},
                 {"a", {{"lastMessageDate", "2024-06-01T12:00:00+02:00"}}},
                 {"gone", {{"isEmpty", true}, {"title", "empty"}}}}}});
  // Has to come after index_db, because writing the database changes its mtime. The entry "a" has
  // no creation date, so its created_at is expected to be this time.
  set_mtime(w / "state.vscdb", 1700000000);
  // The index already lists b, so this file adds no second record and its title loses to "Second".
  write_file(w / "chatSessions/b.json", R"({"title":"from file"})");
  // The index marks gone as empty, so its record comes from this file instead. The date is in
  // seconds, while the index gives b's in milliseconds; both mean 10:00 UTC.
  write_file(w / "chatSessions/gone.json", R"({"customTitle":"Restored","title":"t","creationDate":1717236000})");

  const auto records = cursor(h, h.project);
  ASSERT_THAT(ids(records), ElementsAre("a", "b", "gone"));
  EXPECT_EQ(records[0].title, "a");
  EXPECT_EQ(records[0].created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(records[0].updated_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(records[0].source_path, (w / "state.vscdb").string());
  EXPECT_EQ(records[1].title, "Second");
  EXPECT_EQ(records[1].preview, "Second");
  EXPECT_EQ(records[1].created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(records[1].updated_at, "2024-06-01T10:01:00+00:00");
  EXPECT_EQ(records[2].title, "Restored");
  EXPECT_EQ(records[2].created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(records[2].source_path, (w / "chatSessions/gone.json").string());
  EXPECT_EQ(records[2].tool, "Cursor");
}

TEST(VscodeSessions, ChatFileHeadsGiveTitleAndDates) {
  Home h;
  const fs::path chats = storage(h) / "w/chatSessions";
  workspace(storage(h) / "w", "file://" + h.project.string());
  write_file(chats / "esc.json", R"({"title" : "say \"hi\" caf\u00e9", "creationDate": 1717236000000, "lastMessageDate":1717236000})");
  // Whichever title key stands first in the file wins: "plain" here, but customTitle in the
  // gone.json of the test above.
  write_file(chats / "order.json", R"({"title":"plain","customTitle":"custom"})");
  // The number does not fit in 64 bits, so the file's mtime stands in for the date.
  write_file(chats / "big.json", R"({"creationDate": 1234567890123456789012345})");
  // 262144 characters of padding push the date past the part of the file that is searched, so the
  // mtime is used here too.
  write_file(chats / "far.json", "{\"pad\":\"" + std::string(262144, 'x') + "\",\"creationDate\":1717236000}");
  // The byte 0xff is never valid in UTF-8 and comes back as the replacement character U+FFFD.
  write_file(chats / "bytes.jsonl", "{\"title\":\"ok \xff\"}");
  // The extension is matched by case, so neither this file nor notes.txt counts among the five
  // records.
  write_file(chats / "skip.JSON", "{}");
  write_file(chats / "notes.txt", "{}");
  for (const char* f : {"big.json", "far.json"}) set_mtime(chats / f, 1700000000);

  const auto records = cursor(h, h.project);
  ASSERT_EQ(records.size(), 5u);
  const auto& esc = by_id(records, "esc");
  EXPECT_EQ(esc.title, "say \"hi\" caf\u00e9");
  EXPECT_EQ(esc.created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(esc.updated_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(by_id(records, "order").title, "plain");
  EXPECT_EQ(by_id(records, "big").created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(by_id(records, "far").created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(by_id(records, "bytes").title, "ok \uFFFD");
}

TEST(VscodeSessions, SameStemTwiceIsListedOnce) {
  Home h;
  const fs::path chats = storage(h) / "w/chatSessions";
  workspace(storage(h) / "w", "file://" + h.project.string());
  write_file(chats / "s.json", "{}");
  // The id is the file name without its extension, so both files stand for the session "s".
  write_file(chats / "s.jsonl", "{}");
  EXPECT_THAT(ids(cursor(h, h.project)), ElementsAre("s"));
}

TEST(VscodeSessions, DamagedFilesCostOnlyThemselves) {
  Home h;
  const fs::path good = storage(h) / "good";
  workspace(good, "file://" + h.project.string());
  write_file(good / "state.vscdb", "not a database at all, just some text");
  write_file(good / "chatSessions/s.json", "{}");
  // The closing brace is missing, so no folder can be read from this file. The "multi" workspace
  // below parses, but has a "workspace" key and no "folder".
  write_file(storage(h) / "cut/workspace.json", R"({"folder":"file:///x/app")");
  write_file(storage(h) / "cut/chatSessions/c.json", "{}");
  write_file(storage(h) / "multi/workspace.json", R"({"workspace":"file:///x/app.code-workspace"})");
  write_file(storage(h) / "multi/chatSessions/m.json", "{}");
  const fs::path bad_index = storage(h) / "bad-index";
  workspace(bad_index, "file://" + h.project.string());
  // A sound database whose index value is cut off in the middle of the JSON; the chat file beside
  // it is still listed.
  make_db(bad_index / "state.vscdb",
          "CREATE TABLE ItemTable (key TEXT, value BLOB);"
          "INSERT INTO ItemTable VALUES ('chat.ChatSessionStore.index', '{\"entries\": [1,');");
  write_file(bad_index / "chatSessions/i.json", "{}");
  // Directory iteration has no fixed order, so the order of the two workspaces is left open.
  EXPECT_THAT(ids(cursor(h, h.project)), ::testing::UnorderedElementsAre("s", "i"));
}

TEST(VscodeSessions, LinuxAndMacFoldersAreBothRead) {
  Home h;
  workspace(storage(h, "Code") / "w", "file://" + h.project.string());
  write_file(storage(h, "Code") / "w/chatSessions/linux.json", "{}");
  const fs::path mac = h / "Library/Application Support/Code/User/workspaceStorage/w";
  workspace(mac, "file://" + h.project.string());
  write_file(mac / "chatSessions/mac.json", "{}");
  EXPECT_THAT(ids(list_vscode_sessions(h.home, h.project, "Code", "Copilot")),
              ElementsAre("linux", "mac"));
  // Both sessions lie under "Code", so the "Cursor" listing finds no storage directory and returns
  // an empty list without failing.
  EXPECT_TRUE(cursor(h, h.project).empty());
}

TEST(VscodeSessions, UnlistableStorageFails) {
  Home h;
  fs::create_directories(storage(h));
  // Unlike a missing directory, one that exists but cannot be read is an error. Permission bits do
  // not stop root, hence the unprivileged call below.
  fs::permissions(storage(h), fs::perms::none);
  const std::string out = unprivileged(h.dir.path(), [&] {
    return std::to_string(cursor(h, h.project).size());
  });
  EXPECT_EQ(out, "exception: io error: Permission denied (os error 13)");
}

}  // namespace
}  // namespace kavel::sessions
