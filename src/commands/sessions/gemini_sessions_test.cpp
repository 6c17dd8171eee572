/*
 * Builds project folders under .gemini/tmp, each with a .project_root file and chat documents, and
 * checks what list_gemini_sessions makes of them. The tests go from choosing the folder, through
 * the id, label and times of a document, to damaged documents and a store that is missing or
 * cannot be listed. Apart from the missing-store check, a test needs a .project_root naming the
 * project, or its documents would not be looked at.
 */
#include <gtest/gtest.h>

#include "commands/sessions/readers.h"
#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

using namespace sessions_test;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(GeminiSessions, WorkingFoldersThatAreTheProject) {
  Home h;
  const fs::path tmp = h / ".gemini/tmp";
  // h1 ends in a newline and h6 in a slash, and both must still match the project.
  write_file(tmp / "h1/.project_root", h.project.string() + "\n");
  write_file(tmp / "h1/chats/a.json", R"({"sessionId":"a"})");
  write_file(tmp / "h2/.project_root", "/Volumes/backup/app");
  write_file(tmp / "h2/chats/b.json", R"({"sessionId":"b"})");
  write_file(tmp / "h3/.project_root", "/Users/me/other");
  write_file(tmp / "h3/chats/c.json", R"({"sessionId":"c"})");
  // An empty root and, in h5, a missing one name no folder, so their chats stay out.
  write_file(tmp / "h4/.project_root", "");
  write_file(tmp / "h4/chats/d.json", R"({"sessionId":"d"})");
  write_file(tmp / "h5/chats/e.json", R"({"sessionId":"e"})");
  write_file(tmp / "h6/.project_root", h.project.string() + "/");
  write_file(tmp / "h6/chats/f.json", R"({"sessionId":"f"})");
  // h2 is another folder of the same name: another project.
  EXPECT_THAT(ids(list_gemini_sessions(h.home, h.project)), UnorderedElementsAre("a", "f"));
}

TEST(GeminiSessions, IdLabelAndTimesOfADocument) {
  Home h;
  const fs::path chats = h / ".gemini/tmp/w/chats";
  write_file(h / ".gemini/tmp/w/.project_root", h.project.string());
  struct Case {
    const char* file;
    std::string document;
    std::string id, title;
  };
  // Far over the title limit, so it would be plain to see if the prompt were used where the
  // document has a title.
  const std::string long_prompt(500, 'p');
  // s3 has a sessionId that is not text, which leads to the file's name and not to "id". In s6 the
  // first message has no parts, so the second supplies "one" and "two", joined by a newline that
  // becomes a space in the title. In s7 the empty prompt counts as the first one, so the label is
  // empty and "later" is not used.
  const Case cases[] = {
      {"s1.json", R"({"sessionId":"sid","id":"other"})", "sid", "sid"},
      {"s2.json", R"({"id":"only-id"})", "only-id", "only-id"},
      {"s3.json", R"({"sessionId":5,"id":"ignored"})", "s3", "s3"},
      {"s4.json", R"({"sessionId":"t","title":"The title","messages":[{"role":"user","content":")" +
                      long_prompt + R"("}]})", "t", "The title"},
      {"s5.json", R"({"sessionId":"m","messages":[{"role":"model","content":"reply"},{"type":"user","content":"hello world"}]})",
       "m", "hello world"},
      {"s6.json", R"({"sessionId":"p","messages":[{"role":"user","content":{"parts":[]}},{"role":"user","message":{"parts":[{"text":"one"},{"text":"two"}]}}]})",
       "p", "one two"},
      {"s7.json", R"({"sessionId":"e","messages":[{"role":"user","content":""},{"role":"user","content":"later"}]})", "e", ""},
  };
  for (const auto& c : cases) write_file(chats / c.file, c.document);
  const auto records = list_gemini_sessions(h.home, h.project);
  // Comparing the count first catches a case that was skipped as unreadable.
  ASSERT_EQ(records.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto& r = by_id(records, c.id);
    EXPECT_EQ(r.title, c.title) << c.file;
    // The expected labels are far shorter than the limits, so title and preview are the same text.
    EXPECT_EQ(r.preview, c.title) << c.file;
    EXPECT_EQ(r.tool, "Gemini");
  }
}

TEST(GeminiSessions, TimesComeFromTheDocumentElseTheFile) {
  Home h;
  const fs::path chats = h / ".gemini/tmp/w/chats";
  write_file(h / ".gemini/tmp/w/.project_root", h.project.string());
  // The start is in milliseconds and the update is under the second of its two names. Midnight at
  // +02:00 is 22:00 UTC on the day before.
  write_file(chats / "a.json", R"({"startTime":1717236000000,"updatedAt":"2024-06-02T00:00:00+02:00"})");
  // The null startTime is present, so createdAt is not consulted and the file's time is used
  // instead.
  write_file(chats / "b.json", R"({"startTime":null,"createdAt":"2024-01-01T00:00:00Z"})");
  set_mtime(chats / "b.json", 1700000000);
  const auto records = list_gemini_sessions(h.home, h.project);
  const auto& a = by_id(records, "a");
  EXPECT_EQ(a.created_at, "2024-06-01T10:00:00+00:00");
  EXPECT_EQ(a.updated_at, "2024-06-01T22:00:00+00:00");
  const auto& b = by_id(records, "b");
  EXPECT_EQ(b.created_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(b.updated_at, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(b.source_path, (chats / "b.json").string());
}

TEST(GeminiSessions, DamagedDocumentsAreSkipped) {
  Home h;
  const fs::path chats = h / ".gemini/tmp/w/chats";
  write_file(h / ".gemini/tmp/w/.project_root", h.project.string());
  // Has no id either, so it is listed under its file name, "good".
  write_file(chats / "good.json", R"({"title":"ok"})");
  write_file(chats / "cut.json", R"({"title":"half wri)");
  write_file(chats / "bytes.json", "{\"title\":\"\xff\xfe\"}");
  // Nested 100000 levels deep: a parser that recursed once per level could run out of stack, so
  // the document must be turned down without a crash.
  write_file(chats / "deep.json", R"({"title":"deep","x":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}");
  write_file(chats / "session.json.bak", R"({"title":"backup"})");
  // A folder can carry the right extension too, and it must be skipped like an unreadable file.
  fs::create_directories(chats / "folder.json");
  EXPECT_THAT(ids(list_gemini_sessions(h.home, h.project)), ElementsAre("good"));
}

TEST(GeminiSessions, MissingStoreIsEmptyAndUnlistableStoreFails) {
  Home h;
  EXPECT_TRUE(list_gemini_sessions(h.home, h.project).empty());
  // The folder has to exist for this half, because a missing one gives an empty list and no error.
  fs::create_directories(h / ".gemini/tmp");
  fs::permissions(h / ".gemini/tmp", fs::perms::none);
  // Run without root's rights, which would override the cleared permission bits and let the
  // listing succeed.
  const std::string out = unprivileged(h.dir.path(), [&] {
    return std::to_string(list_gemini_sessions(h.home, h.project).size());
  });
  EXPECT_EQ(out, "exception: io error: Permission denied (os error 13)");
}

}  // namespace
}  // namespace kavel::sessions
