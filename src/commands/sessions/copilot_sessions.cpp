// GitHub Copilot: VS Code's chats, the command-line agent's session folders
// and Copilot's two databases; a session id is listed once, from the first
// store that has it.

#include <set>

#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/app_error.h"
#include "common/text.h"
#include "common/utf8.h"
#include "db/sqlite.h"

namespace kavel::sessions {

namespace {

// Also handed to the VS Code reader, so sessions from the different stores carry one label.
constexpr const char* kTool = "Copilot";

// The "content" of the first "user.message" event, read no further than it.
std::optional<std::string> first_user_message(const fs::path& events) {
  LineReader reader(events);
  nlohmann::json json;
  while (next_json_line(reader, json)) {
    const std::string* type = text_member(json, "type");
    const nlohmann::json* data = member(json, "data");
    const std::string* content = data ? text_member(*data, "content") : nullptr;
    // Both conditions count: a user.message whose content is not text is passed over, and a later
    // one may still supply the prompt.
    if (type && *type == "user.message" && content) return *content;
  }
  return std::nullopt;
}

// Gives nothing when workspace.yaml is missing, is not UTF-8, has no cwd or names another project.
// These checks come before the events file is opened, so foreign folders cost one small read.
std::optional<AgentSession> read_session_folder(const fs::path& folder, const ProjectMatch& match) {
  const fs::path yaml = folder / "workspace.yaml";
  const auto text = read_small_file(yaml);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  const auto cwd = yaml_scalar(*text, "cwd");
  if (!cwd || !match.matches_recorded(fs::path(*cwd))) return std::nullopt;

  // A folder "s2" whose file has no id line gets the id "s2".
  const std::string id = yaml_scalar(*text, "id").value_or(utf8_lossy(folder.filename().native()));
  const fs::path events = folder / "events.jsonl";
  const auto prompt = first_user_message(events);
  const auto summary = yaml_scalar(*text, "summary");
  // An empty summary such as '' is present but says nothing, so it is tested apart from a missing
  // one. The title prefers summary, then prompt, then id, whereas the preview below prefers the
  // prompt.
  const std::string source = summary && !summary->empty() ? *summary : prompt ? *prompt : id;
  const UtcTime fallback = file_modified_at(yaml);
  const auto stamp = [&](const char* key) {
    const auto value = yaml_scalar(*text, key);
    // The value is passed on as a JSON string, so 1717236000 is text here and stays as written,
    // while "2024-06-01T12:00:00+02:00" becomes 10:00 in UTC. A missing key takes the modification
    // time of workspace.yaml.
    return value ? timestamp_from_value(nlohmann::json(*value), fallback) : render_rfc3339(fallback);
  };
  return AgentSession{id,
                      kTool,
                      truncate_text(source, kTitleChars),
                      truncate_text(prompt ? *prompt : source, kPreviewChars),
                      stamp("created_at"),
                      stamp("updated_at"),
                      path_text(is_file(events) ? events : yaml)};
}

// A missing folder is normal and adds nothing, but one that exists and cannot be listed throws and
// ends the whole Copilot listing.
void read_session_state(const fs::path& state, const ProjectMatch& match, Sessions& found) {
  if (!is_folder(state)) return;
  std::error_code ec;
  const auto folders = list_folder(state, ec);
  if (ec) throw AppError::io(ec.value());
  for (const auto& folder : folders) {
    if (auto record = read_session_folder(folder.path(), match)) found.push_back(std::move(*record));
  }
}

// Columns are read by position, so a query passed here must select id, title, created and updated
// first, in that order.
void read_database(const fs::path& path, const char* sql, const fs::path& project, Sessions& found) {
  if (!is_file(path)) return;
  const std::string source = path_text(path);
  for_each_project_row(path, sql, project, [&](const sqlite::Statement& query) {
    auto id = column_text(query, 0);
    auto title = column_text(query, 1);
    auto created = column_text(query, 2);
    auto updated = column_text(query, 3);
    // A row with a NULL among these four is dropped, not filled with a default.
    if (!id || !title || !created || !updated) return;
    found.push_back({*id, kTool, truncate_text(*title, kTitleChars),
                     truncate_text(*title, kPreviewChars), *created, *updated, source});
  });
}

// LIKE ignores the case of ASCII letters, so this clause alone cannot tell "/my_app" from
// "/MY_APP". ESCAPE allows a "_" or "%" in the folder name to be matched literally.
constexpr const char* kSessionStoreQuery =
    "SELECT id, summary, created_at, updated_at, cwd FROM sessions "
    "WHERE cwd = ?1 OR cwd LIKE ?2 ESCAPE '\\' ORDER BY updated_at DESC";

// The inner joins leave out sessions that have no workspace or project. An untitled session takes
// its workspace's name; if both are NULL, read_database drops the row.
constexpr const char* kDataQuery =
    "SELECT s.id, COALESCE(s.title, w.name), s.created_at, s.updated_at, p.main_repo_path "
    "FROM workspaces w JOIN projects p ON p.id = w.project_id "
    "JOIN sessions s ON s.id = w.session_id "
    "WHERE p.main_repo_path = ?1 OR p.main_repo_path LIKE ?2 ESCAPE '\\' ORDER BY s.updated_at DESC";

}  // namespace

// Works line by line and knows no nesting: an indented key matches like any other, letter case
// counts, and the first match wins. Only the first colon separates, so "cwd: /a/b: c" gives "/a/b:
// c".
std::optional<std::string> yaml_scalar(std::string_view text, std::string_view key) {
  for (const std::string_view line : split_lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim_unicode_space(line.substr(0, colon)) != key) continue;
    const std::string value(trim_unicode_space(line.substr(colon + 1)));
    const size_t first = value.find_first_not_of("\"'");
    // A value that is empty or made of quotes alone, such as '', gives an empty string, which
    // callers can tell from a missing key.
    if (first == std::string::npos) return std::string();
    return value.substr(first, value.find_last_not_of("\"'") - first + 1);
  }
  return std::nullopt;
}

Sessions list_copilot_sessions(const fs::path& home, const fs::path& project) {
  Sessions records = list_vscode_sessions(home, project, "Code", kTool);
  std::set<std::string> taken;
  for (const auto& record : records) taken.insert(record.id);

  Sessions found;
  // The order of these three calls decides which store wins for a shared id, and the order of the
  // result.
  read_session_state(home / ".copilot/session-state", ProjectMatch(project), found);
  read_database(home / ".copilot/session-store.db", kSessionStoreQuery, project, found);
  read_database(home / ".copilot/data.db", kDataQuery, project, found);
  for (auto& record : found) {
    // insert reports false for an id already taken, which covers repeats of VS Code's chats as
    // well as repeats between the other stores.
    if (taken.insert(record.id).second) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace kavel::sessions
