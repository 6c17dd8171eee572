// opencode: its "opencode.db" first; only when that has no session of the
// project, the JSON storage of projects and sessions.

#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/utf8.h"
#include "db/sqlite.h"

namespace kavel::sessions {

namespace {

constexpr const char* kTool = "OpenCode";

// Collects the project's rows, newest first by the stored number. A row lacking a usable id, title
// or time is left out whole, without a substitute value.
Sessions read_database(const fs::path& path, const fs::path& project) {
  Sessions records;
  if (!is_file(path)) return records;
  // "directory" must stay the last column, because for_each_project_row takes the folder from
  // there. The LIKE part only narrows by folder name; the row's path is compared afterwards.
  constexpr const char* kSessions =
      "SELECT id, title, time_created, time_updated, directory FROM session "
      "WHERE directory = ?1 OR directory LIKE ?2 ESCAPE '\\' ORDER BY time_updated DESC";
  const std::string source = path_text(path);
  // Unopenable or of another shape: no rows, and the caller goes on with the JSON storage.
  for_each_project_row(path, kSessions, project, [&](const sqlite::Statement& query) {
    auto id = column_text(query, 0);
    auto title = column_text(query, 1);
    auto created = column_integer(query, 2);
    auto updated = column_integer(query, 3);
    if (!id || !title || !created || !updated) return;
    records.push_back({*id, kTool, truncate_text(*title, kTitleChars),
                       truncate_text(*title, kPreviewChars),
                       timestamp_from_value(*created, now_utc()),
                       timestamp_from_value(*updated, now_utc()), source});
  });
  return records;
}

// A project id names a folder of the session storage: it must stay one plain name.
bool is_plain_name(const std::string& id) {
  // The id is joined to a path, so "../escape" would leave the session folder, while "." or an
  // empty id would list the session folder itself. Any ".." is refused, even inside a longer name.
  return !id.empty() && id != "." && id.find('/') == std::string::npos &&
         id.find('\\') == std::string::npos && id.find("..") == std::string::npos;
}

// Reads each project file and keeps the ids of those whose recorded folder is the project. Files
// that cannot be read or parsed are passed over, so one damaged file does not hide the others.
std::vector<std::string> project_ids(const fs::path& storage, const fs::path& project) {
  std::vector<std::string> ids;
  const ProjectMatch match(project);
  std::error_code ec;
  for (const auto& entry : list_folder(storage / "project", ec)) {
    const auto text = read_small_file(entry.path());
    if (!text) continue;
    const nlohmann::json json = parse_json(*text);
    if (json.is_discarded()) continue;
    const nlohmann::json* folder = member(json, "worktree");
    // "path" is tried only when "worktree" is absent. A "worktree" of null is still a member, so
    // such a file is dropped by the string check below.
    if (!folder) folder = member(json, "path");
    if (!folder || !folder->is_string()) continue;
    const bool belongs = match.matches_recorded(fs::path(folder->get<std::string>()));
    const std::string* id = text_member(json, "id");
    if (belongs && id && is_plain_name(*id)) ids.push_back(*id);
  }
  return ids;
}

// "time" / key when "time" has it, else the flat key.
const nlohmann::json* session_time(const nlohmann::json& json, const char* nested, const char* flat) {
  // The choice is made for each key: with "time" holding only "created", the update time still
  // comes from "updatedAt". A null result means neither place has it.
  if (const nlohmann::json* time = member(json, "time")) {
    if (const nlohmann::json* value = member(*time, nested)) return value;
  }
  return member(json, flat);
}

Sessions read_storage(const fs::path& storage, const fs::path& project) {
  Sessions records;
  for (const auto& id : project_ids(storage, project)) {
    std::error_code ec;
    // A project without a session folder gives an empty list here, not a failure.
    for (const auto& entry : list_folder(storage / "session" / id, ec)) {
      const auto text = read_small_file(entry.path());
      if (!text) continue;
      const nlohmann::json json = parse_json(*text);
      if (json.is_discarded()) continue;
      const std::string* named = text_member(json, "id");
      // A session without a text id takes its file name without the extension: "stem-only.json"
      // becomes "stem-only". That id also stands in for a missing title.
      const std::string session_id = named ? *named : utf8_lossy(entry.path().stem().native());
      const std::string* titled = text_member(json, "title");
      const std::string& title = titled ? *titled : session_id;
      // The file's modification time is the fallback for both times of the record.
      const UtcTime fallback = file_modified_at(entry.path());
      records.push_back({session_id, kTool, truncate_text(title, kTitleChars),
                         truncate_text(title, kPreviewChars),
                         timestamp_from_value(session_time(json, "created", "createdAt"), fallback),
                         timestamp_from_value(session_time(json, "updated", "updatedAt"), fallback),
                         path_text(entry.path())});
    }
  }
  return records;
}

}  // namespace

Sessions list_opencode_sessions(const fs::path& home, const fs::path& project) {
  const fs::path base = home / ".local/share/opencode";
  Sessions records = read_database(base / "opencode.db", project);
  // The two sources are never merged: a single usable database row keeps the JSON storage from
  // being read. A database that is missing, unreadable or without usable rows looks the same here,
  // as an empty list.
  if (!records.empty()) return records;
  return read_storage(base / "storage", project);
}

}  // namespace kavel::sessions
