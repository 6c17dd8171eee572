/*
 * Runs list_codex_sessions against a home folder that each test fills with SQLite state databases,
 * rollout .jsonl files or both, then checks the ids, titles, times and source paths that come
 * back. thread_row, meta and user_item build the row or line a test needs, and the tests vary one
 * detail at a time around them. The last group keeps a second connection inside an open
 * transaction to show how the reader behaves under SQLite's locks. Stores have to be complete
 * before the listing call, except where a thread commits on purpose while it runs.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"
#include "test_wait.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;

// No column has a constraint, so a test can store NULL or a blob where text is expected; the
// bad-row test depends on this.
const char* kThreads =
    "CREATE TABLE threads (id TEXT, title TEXT, preview TEXT, created_at_ms INTEGER,"
    " updated_at_ms INTEGER, rollout_path TEXT, cwd TEXT);";

// Arguments are pasted into the SQL unescaped, so none may hold a single quote. The two times go
// in without quotes, which lets a test pass a real number in place of an integer. The default,
// 1717236000000 ms, is 2024-06-01 10:00:00 UTC.
std::string thread_row(const std::string& id, const std::string& title, const std::string& cwd,
                       const std::string& created = "1717236000000",
                       const std::string& updated = "1717236000000") {
  return "INSERT INTO threads VALUES ('" + id + "', '" + title + "', 'preview of " + id + "', " +
         created + ", " + updated + ", '/r/" + id + ".jsonl', '" + cwd + "');";
}

TEST(CodexSessions, NewerStateDatabaseWinsAndOthersAreIgnored) {
  Home h;
  const std::string here = h.project.string();
  // Thread "t" is in both numbered databases and must come from state_5, while "only4" shows that
  // the older one still adds the threads it alone has.
  make_db(h / ".codex/state_4.sqlite",
          std::string(kThreads) + thread_row("t", "from four", here) + thread_row("only4", "x", here));
  make_db(h / ".codex/state_5.sqlite", std::string(kThreads) + thread_row("t", "from five", here));
  // Neither a name without a number nor a "-wal" side file counts as a state database, so "plain"
  // and "wal" must not appear.
  make_db(h / ".codex/state.sqlite", std::string(kThreads) + thread_row("plain", "x", here));
  make_db(h / ".codex/state_6.sqlite-wal", std::string(kThreads) + thread_row("wal", "x", here));

  const auto records = list_codex_sessions(h.home, h.project);
  EXPECT_THAT(ids(records), ElementsAre("t", "only4"));
  EXPECT_EQ(records[0].title, "from five");
  EXPECT_EQ(records[0].preview, "preview of t");
  EXPECT_EQ(records[0].created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(records[0].source_path, "/r/t.jsonl");
  EXPECT_EQ(records[0].tool, "Codex");
}

TEST(CodexSessions, QueryTakesTheProjectsOwnFolderOnlyAndSkipsBadRows) {
  Home h;
  const std::string here = h.project.string();
  // Each row but "ours" has a reason to be dropped: another folder of the same name, other letter
  // case, a name that merely ends alike, a creation time that is not an integer, a NULL title, a
  // blob id and a blob path. X'41' and X'2F72' are the bytes of "A" and "/r", so a reader that
  // ignored the column type would take them for good text.
  make_db(h / ".codex/state_1.sqlite",
          std::string(kThreads) + thread_row("ours", "a", here, "1", "300") +
              thread_row("same-name", "b", "/Volumes/work/app", "1", "200") +
              thread_row("upper", "b", "/users/me/APP", "1", "200") +
              thread_row("other", "c", "/users/me/webapp") +
              thread_row("real", "d", here, "1717236000000.5") +
              "INSERT INTO threads VALUES ('nulls', NULL, 'p', 1, 100, '/r', '" + here + "');"
              "INSERT INTO threads VALUES (X'41', 'blob id', 'p', 1, 100, '/r', '" + here + "');"
              "INSERT INTO threads VALUES ('blobpath', 'blob path', 'p', 1, 100, X'2F72', '" + here + "');");
  EXPECT_THAT(ids(list_codex_sessions(h.home, h.project)), ElementsAre("ours"));
}

TEST(CodexSessions, DamagedDatabaseOnlyCostsItsOwnRows) {
  Home h;
  // Two kinds of damage: a file that is no database at all, and a valid database without a threads
  // table. Neither may throw or hide the rows of state_7.
  write_file(h / ".codex/state_9.sqlite", "this is not a database, only text of some length");
  make_db(h / ".codex/state_8.sqlite", "CREATE TABLE other (x);");
  make_db(h / ".codex/state_7.sqlite", std::string(kThreads) + thread_row("good", "g", h.project.string()));
  EXPECT_THAT(ids(list_codex_sessions(h.home, h.project)), ElementsAre("good"));
}

// The line's own timestamp is the literal "line-time", so a reader that took it instead of the
// payload's would fail the created_at checks. The id and cwd are not escaped for JSON.
std::string meta(const std::string& id, const std::string& cwd) {
  return R"({"type":"session_meta","timestamp":"line-time","payload":{"id":")" + id +
         R"(","cwd":")" + cwd + R"(","timestamp":"2024-05-01T10:00:00.000Z"}})" "\n";
}

// The text lands in the JSON as given: "\\n" in a caller becomes a JSON newline escape, whereas a
// real newline would split the record in two.
std::string user_item(const std::string& text) {
  return R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
         text + R"("}]}})" "\n";
}

TEST(CodexSessions, RolloutFilesAddSessionsNoDatabaseListed) {
  Home h;
  const std::string here = h.project.string();
  make_db(h / ".codex/state_1.sqlite", std::string(kThreads) + thread_row("in-db", "db", here));
  const fs::path day = h / ".codex/sessions/2024/05/01";
  // The user line ahead of the header and the assistant's reply must both be passed over for the
  // title. The prompt's newline and runs of spaces shrink to single spaces.
  write_file(day / "a.jsonl",
             R"({"type":"response_item","payload":{"role":"user","content":[{"text":"before header"}]}})" "\n" +
                 meta("roll", here) +
                 R"({"type":"response_item","payload":{"role":"assistant","content":[{"text":"reply"}]}})" "\n" +
                 user_item("<context>\\n  tagged   text</context>") +
                 // Never read: the head is complete before it.
                 meta("roll", "/somewhere/else"));
  write_file(day / "b.jsonl", meta("header-only", here));
  write_file(day / "b2.jsonl", meta("same-name", "/elsewhere/app"));
  // 1700000000 is 2023-11-14 22:13:20 UTC, expected below as updated_at because a rollout's update
  // time is its file's modification time.
  set_mtime(day / "b.jsonl", 1700000000);
  write_file(day / "c.jsonl", meta("foreign", "/other/place") + user_item("x"));
  // The database already lists this id, so its title "db" has to survive and "again" must not show
  // up.
  write_file(day / "d.jsonl", meta("in-db", here) + user_item("again"));
  // A header without an id yields no session.
  write_file(day / "e.jsonl", R"({"type":"session_meta","payload":{"cwd":")" + here + R"("}})" "\n");
  write_file(day / "f.txt", meta("txt", here));
  write_file(day / "g.jsonl", meta("bad-bytes", here) + "{\"x\":\"\xff\"}\n" + user_item("unseen"));

  const auto records = list_codex_sessions(h.home, h.project);
  // The four are "in-db", "roll", "header-only" and "bad-bytes".
  EXPECT_EQ(records.size(), 4u);
  EXPECT_EQ(by_id(records, "bad-bytes").title, "bad-bytes");  // the file ends at the bad line
  // Database sessions come ahead of those added by rollout files, even though a.jsonl was written
  // just now and the row is dated 2024.
  EXPECT_EQ(records[0].id, "in-db");
  EXPECT_EQ(records[0].title, "db");
  const auto& roll = by_id(records, "roll");
  EXPECT_EQ(roll.title, "<context> tagged text</context>");
  EXPECT_EQ(roll.created_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(roll.source_path, (day / "a.jsonl").string());
  const auto& bare = by_id(records, "header-only");
  // Without a prompt the id stands in for the title, but the preview stays empty.
  EXPECT_EQ(bare.title, "header-only");
  EXPECT_EQ(bare.preview, "");
  EXPECT_EQ(bare.created_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(bare.updated_at, "2023-11-14T22:13:20+00:00");
}

TEST(CodexSessions, RolloutTitleIsTheFirstUserPromptInputTextPartsIncluded) {
  Home h;
  const std::string here = h.project.string();
  const fs::path day = h / ".codex/sessions/2024/05/02";
  // Parts that carry their words under "input_text" count as much as "text" ones.
  write_file(day / "a.jsonl",
             meta("parts", here) +
                 R"({"type":"response_item","payload":{"role":"assistant","content":[{"text":"assistant first"}]}})" "\n"
                 R"({"type":"response_item","payload":{"role":"user","content":[{"type":"input_text","input_text":"fix the"},)"
                 R"({"type":"input_image","image_url":"x"},{"type":"input_text","text":"login   bug"}]}})" "\n" +
                 user_item("a later prompt"));
  write_file(day / "b.jsonl", meta("only-input-text", here) +
                                  R"({"type":"response_item","payload":{"role":"user","content":[{"input_text":"from input_text"}]}})" "\n");
  // The title limit is 120 characters: 121 are cut to the first 120 plus "...", and exactly 120
  // stay untouched. The two different halves would reveal a cut at the wrong end.
  const std::string first_120 = std::string(60, 'a') + std::string(60, 'b');
  write_file(day / "c.jsonl", meta("long", here) + user_item(first_120 + "c") + user_item("second"));
  write_file(day / "d.jsonl", meta("exact", here) + user_item(first_120));

  const auto records = list_codex_sessions(h.home, h.project);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(by_id(records, "parts").title, "fix the login bug");
  EXPECT_EQ(by_id(records, "only-input-text").title, "from input_text");
  EXPECT_EQ(by_id(records, "long").title, first_120 + "...");
  EXPECT_EQ(by_id(records, "exact").title, first_120);
}

TEST(CodexSessions, LinkCycleInSessionTreeEnds) {
  Home h;
  const fs::path sessions = h / ".codex/sessions";
  write_file(sessions / "deep/a.jsonl", meta("a", h.project.string()));
  // The link leads from inside the tree back to its root, so a walk that followed it would go
  // round through deep/loop/deep or list "a" more than once.
  fs::create_directory_symlink(sessions, sessions / "deep/loop");
  EXPECT_THAT(ids(list_codex_sessions(h.home, h.project)), ElementsAre("a"));
}

TEST(CodexSessions, MissingStoreIsEmpty) {
  Home h;
  EXPECT_TRUE(list_codex_sessions(h.home, h.project).empty());
}

// A real second connection holds the database while the reader runs.
class CodexLockedDatabase : public ::testing::Test {
 protected:
  // Runs after the members are built, so the writer is already connected when the table and its
  // committed row are created.
  void SetUp() override {
    make_db(db, std::string(kThreads) + thread_row("committed", "c", h.project.string()));
  }
  // Members are initialised in the order declared: db needs h, and writer needs db. Keep that
  // order.
  Home h;
  fs::path db = h / ".codex/state_1.sqlite";
  // SQLite creates a missing file but not a missing folder, so the comma expression makes the
  // parent folder before opening.
  sqlite::Connection writer = (fs::create_directories(db.parent_path()), sqlite::Connection::open(db));
};

TEST_F(CodexLockedDatabase, PendingWriteDoesNotBlockReading) {
  // BEGIN IMMEDIATE bars other writers but still lets readers in, and they see the committed row
  // without the pending one.
  writer.exec("BEGIN IMMEDIATE;" + thread_row("pending", "p", h.project.string()));
  EXPECT_THAT(ids(list_codex_sessions(h.home, h.project)), ElementsAre("committed"));
  writer.exec("ROLLBACK");
}

// How many of this process's descriptors are open on `path`.
int open_on(const fs::path& path) {
  int n = 0;
  std::error_code ec;
  // The links in /proc/self/fd show resolved paths, so the path must be resolved too before the
  // two can be compared.
  const fs::path target = fs::canonical(path, ec);
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    // A descriptor may be closed between being listed and being read; the error code keeps that
    // from throwing.
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == target) ++n;
  }
  return n;
}

TEST_F(CodexLockedDatabase, ExclusiveLockReleasedWithinTheTimeoutIsWaitedFor) {
  writer.exec("BEGIN EXCLUSIVE;" + thread_row("late", "l", h.project.string()));
  // The writer's own descriptors are the baseline, taken before the reader can open the file, so a
  // higher count means the reader has arrived.
  const int writers = open_on(db);
  std::atomic<bool> listed{false};
  // The lock goes once the reader has the database open and so waits on
  // it (or has given up, which the count below shows).
  std::thread release([&] {
    EXPECT_TRUE(test_wait::until([&] { return open_on(db) > writers || listed.load(); }));
    // Until the join, this thread alone uses the writer connection.
    writer.exec("COMMIT");
  });
  const auto records = list_codex_sessions(h.home, h.project);
  // Must be set before the join, or a reader that never opened the database would leave the thread
  // waiting for its full limit.
  listed = true;
  release.join();
  // Both "committed" and "late" are there, which is possible only if the reader waited for the
  // commit.
  EXPECT_EQ(records.size(), 2u);
}

TEST_F(CodexLockedDatabase, ExclusiveLockHeldPastTheTimeoutSkipsTheDatabase) {
  // Gives the listing something outside the database, to show that a lock costs the database's
  // rows and nothing more.
  write_file(h / ".codex/sessions/a.jsonl", meta("rollout", h.project.string()));
  writer.exec("BEGIN EXCLUSIVE;" + thread_row("late", "l", h.project.string()));
  const auto started = std::chrono::steady_clock::now();
  const auto records = list_codex_sessions(h.home, h.project);
  const auto waited = std::chrono::steady_clock::now() - started;
  // Released only after the listing is over, so the reader meets the lock for its whole run.
  writer.exec("ROLLBACK");
  EXPECT_THAT(ids(records), ElementsAre("rollout"));
  // Bounded by the busy timeout, not a hang.
  EXPECT_LT(waited, test_wait::kHangLimit);
}

}  // namespace
}  // namespace kavel::sessions
