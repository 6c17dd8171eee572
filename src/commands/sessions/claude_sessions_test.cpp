/*
 * Checks list_claude_sessions on transcripts and a prompt history written under a fixture home.
 * The first tests settle which transcripts belong to the project, by folder name and by recorded
 * cwd. The next ones follow a transcript's lines into id, title and times, including lines that
 * are damaged or cut. The last ones cover the history file, which adds only sessions that no
 * transcript gave, and the difference between a missing store and one that cannot be listed.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Builds the key form that keeps dots; tests that need the other form replace the dots themselves.
std::string key_of(const fs::path& project) {
  std::string key = project.string();
  for (char& c : key) {
    if (c == '/') c = '-';
  }
  return key;
}

// A transcript line as Claude Code writes it, in the folder it ran in.
std::string line_in(const fs::path& cwd) {
  return R"({"type":"user","cwd":")" + cwd.string() + R"(","message":{"content":"hi"}})" "\n";
}

// "a" has no cwd and counts through the exact key folder. "b" lies in a folder that ends in
// "-app", and its cwd confirms it. "c" has the right cwd, but "webapp" does not end in "-app", so
// its folder is never opened. The extension is compared by case, which leaves out "upper.JSONL".
TEST(ClaudeSessions, TakesTheProjectKeyAndFoldersEndingWithTheName) {
  Home h;  // project .../work/app
  const fs::path projects = h / ".claude/projects";
  write_file(projects / key_of(h.project) / "a.jsonl", "");
  write_file(projects / "-Users-me-work-app" / "b.jsonl", line_in(h.project));
  write_file(projects / "-Users-me-webapp" / "c.jsonl", line_in(h.project));
  write_file(projects / key_of(h.project) / "notes.txt", "");
  write_file(projects / key_of(h.project) / "upper.JSONL", "");
  EXPECT_THAT(ids(list_claude_sessions(h.home, h.project)), UnorderedElementsAre("a", "b"));
}

// clients/api must not show personal/api's conversations: the folder name
// is lossy and the last component is shared, so the transcript's own cwd
// decides, and without one only the project's own key folder counts.
TEST(ClaudeSessions, AnotherFolderOfTheSameNameIsAnotherProject) {
  // Both projects end in "api", so the other one's folder passes the name check and its
  // transcripts are opened.
  Home h("clients/api");
  const fs::path other = h.dir / "personal/api";
  fs::create_directories(other);
  const fs::path projects = h / ".claude/projects";
  const std::string key = key_of(h.project);
  write_file(projects / key_of(other) / "theirs.jsonl", line_in(other));
  write_file(projects / key_of(other) / "theirs-without-cwd.jsonl", R"({"sessionId":"x"})" "\n");
  write_file(projects / key_of(other) / "ours-from-elsewhere.jsonl", line_in(h.project));
  write_file(projects / key / "ours.jsonl", line_in(h.project));
  write_file(projects / key / "ours-without-cwd.jsonl", "");
  // "/x/clients-api" has the same key as "/x/clients/api".
  write_file(projects / key / "shares-the-key.jsonl", line_in(h.dir / "clients-api"));
  // The recorded path with a trailing slash still matches the project.
  write_file(h / ".claude/history.jsonl",
             R"({"project":")" + other.string() + R"(","sessionId":"their-prompt","display":"private"})" "\n"
             R"({"project":")" + h.project.string() + R"(/","sessionId":"our-prompt","display":"ours"})" "\n");
  EXPECT_THAT(ids(list_claude_sessions(h.home, h.project)),
              UnorderedElementsAre("ours-from-elsewhere", "ours", "ours-without-cwd", "our-prompt"));
}

// "a" has no cwd, so it is listed only if the dashed folder counts as the project's own key. "c"
// ran in my-app, which shares that key, and its cwd rules it out.
TEST(ClaudeSessions, TheFolderKeyWithItsDotsReplacedIsTheProjectsToo) {
  Home h("work/my.app");
  std::string dashed = key_of(h.project);
  std::replace(dashed.begin(), dashed.end(), '.', '-');
  write_file(h / ".claude/projects" / dashed / "a.jsonl", "");
  write_file(h / ".claude/projects" / dashed / "b.jsonl", line_in(h.project));
  write_file(h / ".claude/projects" / dashed / "c.jsonl", line_in(h.dir / "work/my-app"));
  EXPECT_THAT(ids(list_claude_sessions(h.home, h.project)), UnorderedElementsAre("a", "b"));
}

// Opening a named pipe for reading normally waits for a writer, so a reader that opened one
// plainly would hang this test.
TEST(ClaudeSessions, NamedPipesUnderTranscriptNamesAreSkippedWithoutBlocking) {
  Home h;
  const fs::path folder = h / ".claude/projects" / key_of(h.project);
  write_file(folder / "a.jsonl", "");
  ASSERT_EQ(::mkfifo((folder / "pipe.jsonl").c_str(), 0600), 0);
  // The reader checks is_file for transcripts but not for the history, so here LineReader itself
  // has to cope with the pipe.
  ASSERT_EQ(::mkfifo((h / ".claude/history.jsonl").c_str(), 0600), 0);
  EXPECT_THAT(ids(list_claude_sessions(h.home, h.project)), ElementsAre("a"));
}

// The second folder ends in "-my-app", which makes it a candidate by name only; its empty
// transcript has no cwd to confirm it, so "b" is left out.
TEST(ClaudeSessions, DottedNameKeepsItsDotInTheKey) {
  Home h("work/my.app");
  write_file(h / ".claude/projects" / key_of(h.project) / "a.jsonl", "");
  write_file(h / ".claude/projects/-x-work-my-app/b.jsonl", "");
  EXPECT_THAT(ids(list_claude_sessions(h.home, h.project)), ElementsAre("a"));
}

// The title skips the tagged prompt, whose leading white space is trimmed before the "<" is looked
// for, and the meta line. It then joins the text parts of the list, and the line feed between them
// shows as a space: "fix tests". The last line is cut and not JSON, so its 12:00 does not count
// and the update time stays 11:00, while the id moves from "s1" to "s2".
TEST(ClaudeSessions, TranscriptGivesIdTitleAndTimes) {
  Home h;
  const fs::path dir = h / ".claude/projects" / key_of(h.project);
  write_file(dir / "stem.jsonl",
             R"({"sessionId":"s1","timestamp":"2024-05-01T10:00:00.123Z","type":"summary"})" "\n"
             R"({"type":"user","timestamp":"2024-05-01T10:30:00Z","message":{"content":"\n  <command-name>/init</command-name>"}})" "\n"
             R"({"type":"user","isMeta":true,"message":{"content":"meta text"}})" "\r\n"
             R"({"type":"user","message":{"content":[{"type":"text","text":" \tfix"},{"type":"image"},{"text":"tests \n"}]}})" "\n"
             "not json\n"
             R"({"type":"user","message":{"content":"later prompt"}})" "\n"
             R"({"sessionId":"s2","timestamp":"2024-05-01T11:00:00Z"})" "\n"
             R"({"timestamp":"2024-05-01T12:00:00Z","message":{"content":"cut sh)");
  // With no user prompt and no timestamp, the title falls back to the id, the preview stays empty
  // and both times come from the file's modification time.
  write_file(dir / "bare.jsonl", R"({"type":"assistant","message":{"content":"hi"}})" "\n");
  set_mtime(dir / "bare.jsonl", 1700000000);

  const auto records = list_claude_sessions(h.home, h.project);
  ASSERT_EQ(records.size(), 2u);
  const auto& s = by_id(records, "s2");
  EXPECT_EQ(s.tool, "Claude");
  EXPECT_EQ(s.title, "fix tests");
  EXPECT_EQ(s.preview, "fix tests");
  EXPECT_EQ(s.created_at, "2024-05-01T10:00:00.123Z");  // the first time, not a later one before the title
  EXPECT_EQ(s.updated_at, "2024-05-01T11:00:00Z");
  EXPECT_EQ(s.source_path, (dir / "stem.jsonl").string());

  const auto& bare = by_id(records, "bare");
  EXPECT_EQ(bare.title, "bare");
  EXPECT_EQ(bare.preview, "");
  EXPECT_EQ(bare.created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(bare.updated_at, "2023-11-14T22:13:20+00:00");
}

// One bad byte discards the whole line: the first line gives no title, and the last one changes
// neither id nor time. Good lines between bad ones still count, so the id moves on to "after".
TEST(ClaudeSessions, LinesThatAreNotUtf8ArePassedOver) {
  Home h;
  const fs::path dir = h / ".claude/projects" / key_of(h.project);
  write_file(dir / "a.jsonl",
             "{\"type\":\"user\",\"message\":{\"content\":\"\xff\"}}\n"
             R"({"sessionId":"kept","timestamp":"2024-01-01T00:00:00Z","type":"user","message":{"content":"first"}})" "\n"
             "{\"sessionId\":\"\xff\"}\n"
             R"({"sessionId":"after","timestamp":"2025-01-01T00:00:00Z"})" "\n"
             "{\"sessionId\":\"\xfe\",\"timestamp\":\"\xfe\"}\n");
  const auto records = list_claude_sessions(h.home, h.project);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "after");
  EXPECT_EQ(records[0].title, "first");
  EXPECT_EQ(records[0].created_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(records[0].updated_at, "2025-01-01T00:00:00Z");
}

// The last id and time come from the last lines that have them, however far
// from the end and in whatever lines: read from the end, the file agrees
// with a reading of every line.
TEST(ClaudeSessions, TheLastIdAndTimeAreThoseOfTheLastLinesThatHaveThem) {
  Home h;
  const fs::path dir = h / ".claude/projects" / key_of(h.project);
  const std::string head =
      R"({"sessionId":"s1","timestamp":"2024-01-01T00:00:00Z","type":"user","message":{"content":"go"}})" "\n";
  const std::string big(200'000, 'x');  // lines longer than the blocks read from the end
  // Id and time are settled separately, so they may come from different lines: "s2" from one and
  // "t3" from the next. Numbers, nulls and cut lines leave the earlier values standing. Of a
  // repeated key the last value wins, giving "b", and an empty timestamp is still a value, so it
  // replaces the earlier time.
  const struct {
    std::string tail;
    const char* id;
    const char* updated;
  } cases[] = {
      {"", "s1", "2024-01-01T00:00:00Z"},
      {R"({"sessionId":"s2","timestamp":"t2"})", "s2", "t2"},
      {R"({"sessionId":"s2","timestamp":"t2"})" "\n", "s2", "t2"},
      {R"({"sessionId":"s2","timestamp":"t2"})" "\r\n\r\n\n", "s2", "t2"},
      {R"({"sessionId":"s2"})" "\n" R"({"timestamp":"t3","note":")" + big + "\"}\n", "s2", "t3"},
      {R"({"timestamp":"t2"})" "\n{\"sessionId\":\"s3\",\"x\":\"" + big + "\"}\n" + R"({"sessionId":"cut)", "s3", "t2"},
      {R"({"sessionId":"s2","timestamp":"t2"})" "\n" R"({"timestamp":7,"sessionId":null})" "\nnot json\n", "s2", "t2"},
      {R"({"sessionId":"a","sessionId":"b","timestamp":""})" "\n", "b", ""},
  };
  // Each case overwrites the same file, so exactly one record is expected every time.
  for (const auto& c : cases) {
    write_file(dir / "t.jsonl", head + c.tail);
    const auto records = list_claude_sessions(h.home, h.project);
    ASSERT_EQ(records.size(), 1u);
    // The tail may hold 200,000 filler characters; only its start goes into the failure message.
    EXPECT_EQ(records[0].id, c.id) << c.tail.substr(0, 80);
    EXPECT_EQ(records[0].updated_at, c.updated) << c.tail.substr(0, 80);
    EXPECT_EQ(records[0].title, "go");
  }
}

// The three lines of "h1" make one record: "/clear" creates it with the id as title, the second
// line supplies the title, and the third only moves the update time, two minutes after the
// creation. "t1" is already known from its transcript, "h2" shares just the last path component,
// and the lines without a session id or without valid JSON are passed over.
TEST(ClaudeSessions, HistoryAddsSessionsWithoutTranscript) {
  Home h;
  write_file(h / ".claude/projects" / key_of(h.project) / "t1.jsonl",
             R"({"sessionId":"t1","timestamp":"2024-01-01T00:00:00Z"})" "\n");
  const std::string here = h.project.string();
  write_file(h / ".claude/history.jsonl",
             R"({"project":")" + here + R"(","sessionId":"h1","display":"/clear","timestamp":1717236000000})" "\n"
             R"({"project":")" + here + R"(","sessionId":"h1","display":"write the  docs","timestamp":1717236060000})" "\n"
             R"({"project":")" + here + R"(","sessionId":"h1","display":"more","timestamp":1717236120000})" "\n"
             R"({"project":"/tmp/elsewhere/app","sessionId":"h2","display":"same name: not ours","timestamp":1717236000})" "\n"
             R"({"project":"/tmp/other","sessionId":"h3","display":"not ours","timestamp":1717236000})" "\n"
             R"({"project":")" + here + R"(","sessionId":"t1","display":"has transcript"})" "\n"
             R"({"project":")" + here + R"(","display":"no session"})" "\n"
             "{broken\n");
  const auto records = list_claude_sessions(h.home, h.project);
  EXPECT_THAT(ids(records), UnorderedElementsAre("t1", "h1"));
  EXPECT_EQ(records[0].id, "t1");  // transcripts come first
  const auto& h1 = by_id(records, "h1");
  EXPECT_EQ(h1.title, "write the docs");
  EXPECT_EQ(h1.preview, "write the docs");
  EXPECT_EQ(h1.created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(h1.updated_at, "2024-06-01T10:02:00+00:00");
  EXPECT_EQ(h1.source_path, (h / ".claude/history.jsonl").string());
  // The history prompt "has transcript" does not become the title, because ids that have a
  // transcript are skipped entirely.
  EXPECT_EQ(by_id(records, "t1").title, "t1");
}

// The line has no timestamp either, so the record's times are the moment of the call and are not
// compared here.
TEST(ClaudeSessions, SlashCommandAloneKeepsIdAsTitle) {
  Home h;
  write_file(h / ".claude/history.jsonl",
             R"({"project":")" + h.project.string() + R"(","sessionId":"h1","display":"/clear"})" "\n");
  const auto records = list_claude_sessions(h.home, h.project);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, "h1");
  EXPECT_EQ(records[0].preview, "");
}

// Neither a missing projects folder nor a missing history file is an error.
TEST(ClaudeSessions, MissingStoreIsEmpty) {
  Home h;
  EXPECT_TRUE(list_claude_sessions(h.home, h.project).empty());
}

// A matching folder that exists but cannot be listed makes the whole call throw, so it is not
// mistaken for a project without sessions.
TEST(ClaudeSessions, UnlistableProjectFolderFailsTheReader) {
  Home h;
  const fs::path dir = h / ".claude/projects" / key_of(h.project);
  write_file(dir / "a.jsonl", "");
  fs::permissions(dir, fs::perms::none);
  // Root could list the folder despite its permissions; the thrown error comes back as text after
  // "exception: ".
  const std::string out = unprivileged(h.dir.path(), [&] {
    return std::to_string(list_claude_sessions(h.home, h.project).size());
  });
  EXPECT_EQ(out, "exception: io error: Permission denied (os error 13)");
}

}  // namespace
}  // namespace kavel::sessions
