/*
 * Checks the Base64 codec, the note, image, session and command run functions, and the settings
 * store, against a real SQLite database. Tests act through the public functions, then compare the
 * result as JSON, as rows queried through `sqlite3`, or as the error text that `error_of` returns.
 * Since the code under test stamps rows with the current time, tests that depend on order or exact
 * times first overwrite the stamps through `exec`. Ids start at 1 in each test, and several
 * expected texts rely on that.
 */
#include "commands/projects/notes.h"

#include <sys/stat.h>

#include "commands/projects/base64.h"
#include "commands/projects/projects.h"
#include "commands/projects/settings.h"
#include "commands/projects/store_fixture.h"

namespace kavel {
namespace {

using dovrin_test::write_file;

// Adds one project for rows to hang from, as notes, sessions and runs refer to a project id. The
// constructor already uses `db`, so StoreTest must have it ready in its own constructor.
class NotesTest : public StoreTest {
 protected:
  NotesTest() {
    ProjectInput in;
    in.name = "Shop";
    in.local_path = "/p/shop";
    project = create_project(db, in).id;
  }
  int64_t project = 0;
};

// Needs no store, hence a plain TEST. It covers short known values, long inputs, and then a table
// of texts that must decode or fail with an exact message.
TEST(Base64Test, EncodesAndDecodesStrictly) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // FF FE 00 splits into the six-bit values 63, 63, 56 and 0, giving "/", "/", "4" and "A". The
  // explicit length 3 keeps the zero byte in the string.
  EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
  // Long inputs are encoded in blocks: every byte value, and each tail length.
  for (size_t size : {size_t{3 * 1024}, size_t{3 * 1024 + 1}, size_t{20000 + 2}}) {
    std::string bytes(size, '\0');
    // 131 is odd, so each run of 256 bytes holds every value once, and i / 256 shifts the next run
    // by one: index 0 gives 0, index 256 gives 1. A block copied to the wrong place would
    // therefore show.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    const std::string text = base64_encode(bytes);
    // Every started group of three bytes gives four characters: 3072 bytes give 4096, 3073 give
    // 4100.
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << size;
    // 3072 is a multiple of 3, so its text ends exactly at 4096 and what follows must equal a
    // fresh encoding of the next bytes. At size 3072 both sides are empty, as substr allows a
    // start at the very end.
    EXPECT_EQ(text.substr(4 * 1024, 8), base64_encode(bytes.substr(3 * 1024, 6))) << size;
  }
  struct Case {
    std::string text;
    std::string result;  // decoded bytes, or "!" and the fault
  };
  // "Zh==" and "Zm9=" fail because the last symbol carries bits that no byte uses: "h" is 33,
  // binary 100001, and only its top two bits belong to the byte, so "Zg==" is the one accepted
  // spelling of "f". Symbols are reported by character code, offsets from 0. 3000 bytes encode to
  // 4000 characters, so a "Zh==" appended there has its fault at 4001.
  const Case cases[] = {
      {"Zm9vYg==", "foob"},
      {"//4A", std::string("\xff\xfe\x00", 3)},
      {"Zm9vYg", "!Invalid padding"},
      {"Zm9vYg=", "!Invalid padding"},
      {"Zm9v====", "!Invalid padding"},
      {"Zm9-", "!Invalid symbol 45, offset 3."},
      {"Zm9_", "!Invalid symbol 95, offset 3."},
      {"Zm9v\nYg==", "!Invalid symbol 10, offset 4."},
      {"data:image/png;base64,Zg==", "!Invalid symbol 58, offset 4."},
      {"Zg=a", "!Invalid symbol 97, offset 3."},
      {"Zm9vY", "!Invalid input length: 5"},
      {"Zh==", "!Invalid last symbol 104, offset 1."},
      {"Zm9=", "!Invalid last symbol 57, offset 2."},
      // A fault far into a long text, or in its last group, is told where it is.
      {base64_encode(std::string(3000, 'x')).replace(2001, 1, "*"), "!Invalid symbol 42, offset 2001."},
      {base64_encode(std::string(3001, 'x')).replace(4001, 1, ".") , "!Invalid symbol 46, offset 4001."},
      {base64_encode(std::string(3000, 'x')) + "Zh==", "!Invalid last symbol 104, offset 4001."},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = base64_decode(c.text);
    } catch (const Base64Error& e) {
      got = "!" + e.message;
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
}

// Follows two notes through listing, completing, reopening, editing and deleting, then checks ids
// that do not exist.
TEST_F(NotesTest, NotesListNewestChangeFirstAndCompleteAndReopen) {
  int64_t a = create_project_note(db, project, "a", "body", "todo");
  int64_t b = create_project_note(db, project, "b", "", "general");
  // Builds the day from the id, so note 1 gets January 1 and note 2 January 2. Both were created
  // within moments and could otherwise share a stamp, leaving their order open.
  exec("UPDATE project_notes SET created_at='2024-01-01 00:00:00', updated_at='2024-01-0' || id || ' 00:00:00'");
  EXPECT_EQ(json_of(list_project_notes(db, project)),
            R"([{"id":2,"projectId":1,"title":"b","body":"","noteType":"general","completedAt":null,"createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00"},)"
            R"({"id":1,"projectId":1,"title":"a","body":"body","noteType":"todo","completedAt":null,"createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-01 00:00:00"}])");

  set_project_note_completed(db, a, true);
  std::vector<NoteWithProject> all = list_all_notes(db);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, a);  // the change moved it to the top
  EXPECT_EQ(all[0].project_name, "Shop");
  EXPECT_TRUE(all[0].completed_at.has_value());
  set_project_note_completed(db, a, false);
  update_project_note(db, b, "b2", "x", "idea");
  EXPECT_EQ(sqlite3("SELECT id, title, body, note_type, completed_at IS NULL FROM project_notes ORDER BY id"),
            "1|a|body|todo|1\n2|b2|x|idea|1\n");

  // Comparing full dumps shows that the four calls on id 99 neither throw nor change a row in any
  // table.
  const std::string before = sqlite3(".dump");
  update_project_note(db, 99, "x", "y", "z");
  set_project_note_completed(db, 99, true);
  delete_project_note(db, 99);
  end_work_session(db, 99, "s", "n", "d");
  EXPECT_EQ(sqlite3(".dump"), before);
  delete_project_note(db, a);
  EXPECT_EQ(sqlite3("SELECT group_concat(id) FROM project_notes"), "2\n");
  // Project 42 does not exist, so this passes only while the connection enforces foreign keys.
  EXPECT_EQ(error_of([&] { create_project_note(db, 42, "t", "b", "general"); }),
            "database error: FOREIGN KEY constraint failed");
}

TEST_F(NotesTest, AnEditedNoteMovesToTheTop) {
  const int64_t a = create_project_note(db, project, "a", "", "general");
  create_project_note(db, project, "b", "", "general");
  // Puts the first note a day behind the second, so it can lead the list only if the edit itself
  // refreshes updated_at.
  exec("UPDATE project_notes SET updated_at='2024-01-0' || id || ' 00:00:00'");
  update_project_note(db, a, "a2", "", "general");
  const std::vector<ProjectNote> notes = list_project_notes(db, project);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, a);
  EXPECT_EQ(notes[0].title, "a2");
}

TEST_F(NotesTest, ImageSizeLimits) {
  std::string largest(kMaxNoteImageBytes, '\x89');
  int64_t id = insert_note_image(db, "image/png", largest);
  // For a BLOB, length() counts bytes; 20971520 is 20 * 1024 * 1024.
  EXPECT_EQ(sqlite3("SELECT length(data), mime FROM note_images WHERE id=" + std::to_string(id)), "20971520|image/png\n");
  largest += 'x';
  EXPECT_EQ(error_of([&] { insert_note_image(db, "image/png", largest); }), "Image is too large (max 20MB).");
  // An empty text is valid Base64 for zero bytes, so the refusal comes from insert_note_image, as
  // it does for the empty file below.
  EXPECT_EQ(error_of([&] { import_note_image_bytes(db, "image/png", ""); }), "Image data is empty.");
  write_file(tmp / "empty.png", "");
  EXPECT_EQ(error_of([&] { import_note_image_from_path(db, (tmp / "empty.png").string()); }), "Image data is empty.");
  // Only the image of exactly the limit was stored; none of the refused ones left a row.
  EXPECT_EQ(sqlite3("SELECT count(*) FROM note_images"), "1\n");
}

TEST_F(NotesTest, ImageFilesThatAreNoFilesOrTooLargeAreRefusedBeforeReading) {
  ASSERT_EQ(::mkfifo((tmp / "pipe.png").c_str(), 0600), 0);  // a blocking open would wait forever
  std::filesystem::create_symlink("/dev/zero", tmp / "zero.png");  // a read would never end
  std::filesystem::create_directory(tmp / "folder.png");
  write_file(tmp / "huge.png", "");
  // One byte over the limit, without writing 20 MiB to disk.
  std::filesystem::resize_file(tmp / "huge.png", kMaxNoteImageBytes + 1);  // sparse
  // The pipe and the link to a device share the text made for ENODEV. The folder keeps the
  // system's error, and the huge file is turned away by its size.
  const std::pair<const char*, const char*> cases[] = {
      {"pipe.png", "io error: not a regular file"},
      {"zero.png", "io error: not a regular file"},
      {"folder.png", "io error: Is a directory (os error 21)"},
      {"huge.png", "Image is too large (max 20MB)."},
  };
  for (const auto& [name, error] : cases) {
    EXPECT_EQ(error_of([&] { import_note_image_from_path(db, (tmp / name).string()); }), error) << name;
  }
  EXPECT_EQ(sqlite3("SELECT count(*) FROM note_images"), "0\n");
}

TEST_F(NotesTest, ImageImportsAndDataUrls) {
  struct Case {
    std::string mime;
    std::string data;
    std::string outcome;  // the data URL, or the error text
  };
  // "R0lGOA==" is "GIF8" and "PHN2Zy8+" is "<svg/>". Accepted data must come back as the same
  // text, since strict Base64 has one spelling for given bytes.
  const Case cases[] = {
      {"image/gif", "R0lGOA==", "data:image/gif;base64,R0lGOA=="},
      {"image/svg+xml", "PHN2Zy8+", "data:image/svg+xml;base64,PHN2Zy8+"},
      {"image/png", "R0lGOA", "Invalid image data: Invalid padding"},
      {"image/png", "R0l-OA==", "Invalid image data: Invalid symbol 45, offset 3."},
      // Only image types that a data: URL of the page can show safely.
      {"text/html", "PGI+", "Unsupported image type: text/html"},
      {"", "PGI+", "Unsupported image type: "},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = get_note_image(db, import_note_image_bytes(db, c.mime, c.data));
    } catch (const AppError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.outcome) << c.mime << " " << c.data;
  }

  // The explicit length keeps the trailing zero byte, which shows up as the final "A" before the
  // padding in "iVBORwA=". The mixed-case names check that endings match in any case.
  write_file(tmp / "Shot.PNG", std::string("\x89PNG\0", 5));
  write_file(tmp / "x.Jpeg", "j");
  write_file(tmp / "notes.txt", "t");
  EXPECT_EQ(get_note_image(db, import_note_image_from_path(db, (tmp / "Shot.PNG").string())),
            "data:image/png;base64,iVBORwA=");
  EXPECT_EQ(get_note_image(db, import_note_image_from_path(db, (tmp / "x.Jpeg").string())), "data:image/jpeg;base64,ag==");
  EXPECT_EQ(error_of([&] { import_note_image_from_path(db, (tmp / "notes.txt").string()); }),
            "Unsupported image type: " + (tmp / "notes.txt").string());
  // No such file exists here either, yet the answer is about the type: the ending is judged before
  // the file is opened.
  EXPECT_EQ(error_of([&] { import_note_image_from_path(db, "a.b"); }), "Unsupported image type: a.b");
  EXPECT_EQ(error_of([&] { import_note_image_from_path(db, (tmp / "missing.png").string()); }),
            "io error: No such file or directory (os error 2)");
  EXPECT_EQ(error_of([&] { get_note_image(db, 99); }), "database error: Query returned no rows");
  // A type stored before types were checked (an old backup) is answered as stored.
  exec("INSERT INTO note_images (id, mime, data) VALUES (50, '', x'01')");
  EXPECT_EQ(get_note_image(db, 50), "data:;base64,AQ==");
}

TEST_F(NotesTest, WorkSessionsMarkTheProjectWorkedOn) {
  // Dates the project far back, so matching the session's start proves that starting a session
  // moved both times.
  exec("UPDATE projects SET updated_at='2000-01-01 00:00:00'");
  int64_t s = start_work_session(db, project);
  // The join needs no condition, as each table holds a single row.
  EXPECT_EQ(sqlite3("SELECT p.last_worked_at = w.started_at, p.updated_at = w.started_at FROM projects p, work_sessions w"),
            "1|1\n");
  end_work_session(db, s, "did", "next", " 1 file changed");
  std::vector<WorkSession> list = list_work_sessions(db, project);
  ASSERT_EQ(list.size(), 1u);
  // The times are taken from the result itself because they come from the clock; everything else
  // is fixed, including the leading space of the diff summary.
  EXPECT_EQ(json_of(list[0]), R"({"id":1,"projectId":1,"startedAt":")" + list[0].started_at + R"(","endedAt":")" +
                                  *list[0].ended_at + R"(","summary":"did","nextAction":"next","gitDiffSummary":" 1 file changed"})");
  // The recursive query counts from 1 to 120. With the session above that makes 121 rows, past the
  // list's cap of 100, and the 2023 start puts them all behind it.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)"
       " INSERT INTO work_sessions (project_id, started_at) SELECT 1, '2023-01-01 00:00:00' FROM n");
  EXPECT_EQ(list_work_sessions(db, project).size(), 100u);
  EXPECT_EQ(list_work_sessions(db, project)[0].id, s);
  EXPECT_EQ(error_of([&] { start_work_session(db, 42); }), "database error: FOREIGN KEY constraint failed");
}

TEST_F(NotesTest, AClockSetBackNeitherEndsASessionBeforeItsStartNorMovesTheLastWorkBack) {
  // A start and a last work stamped later than the clock now says.
  const std::string later = "2999-01-01 00:00:00";
  // Starting a session must leave a last-worked time that lies ahead of the clock as it is.
  exec("UPDATE projects SET last_worked_at='" + later + "'");
  int64_t s = start_work_session(db, project);
  EXPECT_EQ(sqlite3("SELECT last_worked_at FROM projects"), later + "\n");
  // Moves the start ahead of the clock too, so the end has to take the start's value.
  exec("UPDATE work_sessions SET started_at='" + later + "' WHERE id=" + std::to_string(s));
  end_work_session(db, s, "did", "next", "");
  EXPECT_EQ(sqlite3("SELECT started_at, ended_at FROM work_sessions"), later + "|" + later + "\n");
  touch_last_worked(db, project);
  EXPECT_EQ(sqlite3("SELECT last_worked_at FROM projects"), later + "\n");
  // With the clock ahead of both, each follows it again.
  exec("UPDATE projects SET last_worked_at='2000-01-01 00:00:00'");
  touch_last_worked(db, project);
  // Text comparison again: '2999' sorts before any stamp within that year, so the time must lie
  // between the two.
  EXPECT_EQ(sqlite3("SELECT last_worked_at > '2000-01-01 00:00:00' AND last_worked_at < '2999' FROM projects"), "1\n");
}

TEST_F(NotesTest, CommandRunLimits) {
  // Makes 60 runs one second apart. The two-digit padding matters because times sort as text:
  // unpadded, 9 would come after 10. The last stamp, second 60, is no valid clock time but still
  // sorts last.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
       " INSERT INTO command_runs (project_id, command, started_at) SELECT 1, 'run ' || i,"
       " '2024-01-01 00:00:' || printf('%02d', i) FROM n");
  // Gives the newest run known values, with a NULL session and a negative exit code, so that the
  // JSON below shows how such values are passed on.
  exec("UPDATE command_runs SET command_id=3, session_id=NULL, exit_code=-1, status='failed', ended_at='e' WHERE id=60");
  EXPECT_EQ(list_command_runs(db, project, std::nullopt).size(), 50u);
  EXPECT_EQ(list_command_runs(db, project, 0).size(), 0u);
  // Since 60 runs exist, this tells "no bound" apart from the default of 50.
  EXPECT_EQ(list_command_runs(db, project, -1).size(), 60u);
  EXPECT_EQ(json_of(list_command_runs(db, project, 1)),
            R"([{"id":60,"projectId":1,"commandId":3,"sessionId":null,"command":"run 60","status":"failed","stdout":"","stderr":"","exitCode":-1,"startedAt":"2024-01-01 00:00:60","endedAt":"e"}])");
}

// Any text serves as key or value, the empty one included, and keys that differ only in case stay
// separate.
TEST_F(NotesTest, SettingsRoundTripAnyText) {
  EXPECT_EQ(json_of(get_settings(db)), "{}");
  set_setting(db, "theme", "dark");
  // Backdated so the second write can be told apart: it must keep created_at and move updated_at,
  // which a delete and a new insert would not do.
  exec("UPDATE app_settings SET created_at='2000-01-01 00:00:00', updated_at='2000-01-01 00:00:00'");
  set_setting(db, "theme", "light");
  set_setting(db, "Theme", "");
  set_setting(db, "", "line\nbreak \"quoted\" ünï");
  EXPECT_EQ(json_of(get_settings(db)), R"({"":"line\nbreak \"quoted\" ünï","Theme":"","theme":"light"})");
  EXPECT_EQ(sqlite3("SELECT created_at, updated_at > created_at, value IS NOT NULL FROM app_settings WHERE key='theme'"),
            "2000-01-01 00:00:00|1|1\n");
  // A BLOB in the text column is reported with its column and type instead of being converted.
  exec("INSERT INTO app_settings (key, value) VALUES ('n', x'05')");
  EXPECT_EQ(error_of([&] { get_settings(db); }), "database error: Invalid column type Blob at index: 1, name: value");
}

}  // namespace
}  // namespace kavel
