/*
 * Keeps notes, note images and work sessions in the database and reads back command runs, each
 * function running its SQL on the connection that `db.lock()` hands out. Both image imports settle
 * the MIME type against one table, obtain the raw bytes and end in insert_note_image, which holds
 * the size bounds; get_note_image turns a stored row back into a data: URL. File reading and
 * Base64 decoding finish before the lock is taken, so slow input does not keep the database
 * locked. New row ids are read under the same lock as their INSERT, because SQLite keeps the last
 * id per connection.
 */
#include "commands/projects/notes.h"

#include <unistd.h>

#include <cerrno>

#include "commands/projects/base64.h"
#include "commands/projects/projects.h"
#include "common/regular_file.h"
#include "db/row_reader.h"

namespace kavel {
namespace {

// The path import searches by ending (lower case, dot included) and the Base64 import by MIME
// type, so one new entry widens both.
struct ImageType {
  std::string_view ending;
  std::string_view mime;
};

// The image types the store knows; the page shows them as data: URLs.
constexpr ImageType kImageTypes[] = {
    {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
    {".webp", "image/webp"}, {".bmp", "image/bmp"},  {".svg", "image/svg+xml"},
};

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 names pass through: "Shot.PNG"
// becomes "shot.png".
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Opened without blocking and refused past the size limit before it is read:
// a pipe under an image's name would hang the app, a link to a device would
// never end.
std::string read_image_file(const std::string& path) {
  std::uint64_t size = 0;
  const int fd = open_regular_file(path, &size);
  if (fd < 0) {
    // ENODEV stands for a pipe or device and gets its own text; other failures, a directory among
    // them, keep the system's wording.
    if (errno == ENODEV) throw AppError::io_text("not a regular file");
    throw AppError::io(errno);
  }
  std::optional<std::string> bytes;
  // The size taken at opening is only the first gate. The file can grow before it is read, so the
  // read has its own cap and reports an overrun as EFBIG.
  if (size <= kMaxNoteImageBytes) bytes = read_at_most(fd, kMaxNoteImageBytes);
  // Saved before close(), which may overwrite errno. It is consulted only when the read was tried
  // and gave no bytes.
  const int error = errno;
  ::close(fd);
  if (size > kMaxNoteImageBytes || (!bytes && error == EFBIG)) {
    throw AppError::other("Image is too large (max 20MB).");
  }
  if (!bytes) throw AppError::io(error);
  return std::move(*bytes);
}

}  // namespace

std::vector<ProjectNote> list_project_notes(Db& db, int64_t project_id) {
  auto conn = db.lock();
  auto query = conn->prepare(
      "SELECT id, project_id, title, body, note_type, completed_at, created_at, updated_at "
      "FROM project_notes WHERE project_id=?1 ORDER BY updated_at DESC");
  query.bind_all(project_id);
  return read_rows<ProjectNote>(query);
}

std::vector<NoteWithProject> list_all_notes(Db& db) {
  auto conn = db.lock();
  // The inner join supplies the project's name as the third column, where the record expects it,
  // since rows are mapped by position.
  auto query = conn->prepare(
      "SELECT n.id, n.project_id, p.name, n.title, n.body, n.note_type, n.completed_at, n.created_at, "
      "n.updated_at FROM project_notes n JOIN projects p ON p.id = n.project_id ORDER BY n.updated_at DESC");
  return read_rows<NoteWithProject>(query);
}

int64_t create_project_note(Db& db, int64_t project_id, const std::string& title, const std::string& body,
                            const std::string& note_type) {
  auto conn = db.lock();
  conn->prepare("INSERT INTO project_notes (project_id, title, body, note_type) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(project_id, title, body, note_type)
      .run();
  return conn->last_insert_rowid();
}

void update_project_note(Db& db, int64_t id, const std::string& title, const std::string& body,
                         const std::string& note_type) {
  auto conn = db.lock();
  // Refreshing updated_at is what moves an edited note to the top of both lists. An unknown id
  // matches no row and is not an error.
  conn->prepare("UPDATE project_notes SET title=?1, body=?2, note_type=?3, updated_at=datetime('now') WHERE id=?4")
      .bind_all(title, body, note_type, id)
      .run();
}

void set_project_note_completed(Db& db, int64_t id, bool completed) {
  auto conn = db.lock();
  // Completing a note again stamps a new time; reopening clears it to NULL.
  conn->prepare(
          "UPDATE project_notes SET completed_at = CASE WHEN ?1 THEN datetime('now') ELSE NULL END, "
          "updated_at = datetime('now') WHERE id = ?2")
      .bind_all(completed, id)
      .run();
}

void delete_project_note(Db& db, int64_t id) {
  auto conn = db.lock();
  conn->prepare("DELETE FROM project_notes WHERE id=?1").bind_all(id).run();
}

int64_t insert_note_image(Db& db, const std::string& mime, const std::string& data) {
  if (data.empty()) throw AppError::other("Image data is empty.");
  // The limit is inclusive: 20971520 bytes pass, one more is refused. An empty file gets through
  // read_image_file and is stopped by the check above.
  if (data.size() > kMaxNoteImageBytes) throw AppError::other("Image is too large (max 20MB).");
  auto conn = db.lock();
  auto insert = conn->prepare("INSERT INTO note_images (mime, data) VALUES (?1, ?2)");
  // Bound as a BLOB with an explicit length, so zero bytes inside an image survive.
  insert.bind(1, mime).bind_blob(2, data.data(), data.size()).run();
  return conn->last_insert_rowid();
}

int64_t import_note_image_from_path(Db& db, const std::string& path) {
  const std::string lower = ascii_lower(path);
  for (const auto& type : kImageTypes) {
    // The lowered copy serves only for matching; the file is opened by the path as given, because
    // names can differ by case alone. Other endings are refused without touching the disk.
    if (lower.ends_with(type.ending)) return insert_note_image(db, std::string(type.mime), read_image_file(path));
  }
  throw AppError::other("Unsupported image type: " + path);
}

int64_t import_note_image_bytes(Db& db, const std::string& mime, const std::string& data_base64) {
  bool known = false;
  for (const auto& type : kImageTypes) known = known || type.mime == mime;
  if (!known) throw AppError::other("Unsupported image type: " + mime);
  std::string bytes;
  try {
    // The decoder's fault is rethrown as AppError, so callers handle one error type.
    bytes = base64_decode(data_base64);
  } catch (const Base64Error& e) {
    throw AppError::other("Invalid image data: " + e.message);
  }
  return insert_note_image(db, mime, bytes);
}

std::string get_note_image(Db& db, int64_t id) {
  auto conn = db.lock();
  auto query = conn->prepare("SELECT mime, data FROM note_images WHERE id=?1");
  query.bind_all(id);
  if (!query.step()) throw AppError::db("Query returned no rows");
  const std::string mime = query.get_text(0);
  const auto data = query.get_blob(1);
  return "data:" + mime + ";base64," +
         base64_encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

int64_t start_work_session(Db& db, int64_t project_id) {
  auto conn = db.lock();
  conn->prepare("INSERT INTO work_sessions (project_id) VALUES (?1)").bind_all(project_id).run();
  // Taken straight after the INSERT, before another statement runs on the connection. An unknown
  // project has already failed on the foreign key by now, leaving no session and no touch.
  const int64_t id = conn->last_insert_rowid();
  // Works on the connection already locked here, so the session and the project's time change
  // under one lock.
  touch_last_worked_locked(*conn, project_id);
  return id;
}

void end_work_session(Db& db, int64_t id, const std::string& summary, const std::string& next_action,
                      const std::string& git_diff_summary) {
  auto conn = db.lock();
  // The two-argument max() compares the times as text, which agrees with time order because the
  // year comes first and fields have fixed width. A start of 2999-01-01 00:00:00 therefore also
  // becomes the end when the clock says less.
  conn->prepare(
          // With the clock set back since the start, the session ends as it began.
          "UPDATE work_sessions SET ended_at=max(started_at, datetime('now')), summary=?1, next_action=?2, "
          "git_diff_summary=?3, updated_at=datetime('now') WHERE id=?4")
      .bind_all(summary, next_action, git_diff_summary, id)
      .run();
}

std::vector<WorkSession> list_work_sessions(Db& db, int64_t project_id) {
  auto conn = db.lock();
  auto query = conn->prepare(
      "SELECT id, project_id, started_at, ended_at, summary, next_action, git_diff_summary "
      "FROM work_sessions WHERE project_id=?1 ORDER BY started_at DESC LIMIT 100");
  query.bind_all(project_id);
  return read_rows<WorkSession>(query);
}

std::vector<CommandRun> list_command_runs(Db& db, int64_t project_id, std::optional<int64_t> limit) {
  auto conn = db.lock();
  auto query = conn->prepare(
      "SELECT id, project_id, command_id, session_id, command, status, stdout, stderr, exit_code, "
      "started_at, ended_at FROM command_runs WHERE project_id=?1 ORDER BY started_at DESC LIMIT ?2");
  // Zero is a real limit and gives an empty list; only an absent one becomes 50.
  query.bind_all(project_id, limit.value_or(50));
  return read_rows<CommandRun>(query);
}

}  // namespace kavel
