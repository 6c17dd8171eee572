#pragma once
// Notes, note images, work sessions and the read side of command runs.
// Each command locks `Db` for its statements only; failures throw AppError.

#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/records.h"

namespace kavel {

inline constexpr size_t kMaxNoteImageBytes = 20 * 1024 * 1024;

std::vector<ProjectNote> list_project_notes(Db& db, int64_t project_id);
std::vector<NoteWithProject> list_all_notes(Db& db);
int64_t create_project_note(Db& db, int64_t project_id, const std::string& title, const std::string& body,
                            const std::string& note_type);
void update_project_note(Db& db, int64_t id, const std::string& title, const std::string& body,
                         const std::string& note_type);
void set_project_note_completed(Db& db, int64_t id, bool completed);
void delete_project_note(Db& db, int64_t id);

// Stores image bytes (1 byte to 20 MiB) under a MIME type; answers the image id.
int64_t insert_note_image(Db& db, const std::string& mime, const std::string& data);
// MIME type from the file name's ending; the file is read before the lock is taken.
int64_t import_note_image_from_path(Db& db, const std::string& path);
// Strict Base64; only the image types known from file endings are accepted.
int64_t import_note_image_bytes(Db& db, const std::string& mime, const std::string& data_base64);
// "data:<mime>;base64,<data>".
std::string get_note_image(Db& db, int64_t id);

int64_t start_work_session(Db& db, int64_t project_id);
void end_work_session(Db& db, int64_t id, const std::string& summary, const std::string& next_action,
                      const std::string& git_diff_summary);
std::vector<WorkSession> list_work_sessions(Db& db, int64_t project_id);

// Newest first; at most `limit` runs (50 when absent; a negative limit means no bound).
std::vector<CommandRun> list_command_runs(Db& db, int64_t project_id, std::optional<int64_t> limit);

}  // namespace kavel
