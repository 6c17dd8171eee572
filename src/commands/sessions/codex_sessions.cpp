// Codex: thread rows of its "state_*.sqlite" databases, then the rollout
// files under ".codex/sessions" that no database listed.

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/utf8.h"
#include "db/sqlite.h"

namespace kavel::sessions {

namespace {

constexpr const char* kTool = "Codex";

// Lists the databases in descending path order. The order matters because read_database keeps the
// first row it meets for an id. A missing folder gives an empty list, as the error code is not
// looked at.
std::vector<fs::path> state_databases(const fs::path& codex) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& entry : list_folder(codex, ec)) {
    const std::string name = entry.path().filename().native();
    if (!is_valid_utf8(name) || !name.starts_with("state_") || !name.ends_with(".sqlite")) continue;
    paths.push_back(entry.path());
  }
  // The newest schema first: state_5.sqlite before state_4.sqlite.
  std::sort(paths.begin(), paths.end(), std::greater<>());
  return paths;
}

// Adds the project's threads from one database. `seen` is shared with the other databases and the
// rollout files, so an id accepted here is not added again later.
void read_database(const fs::path& path, const fs::path& project, std::set<std::string>& seen,
                   Sessions& records) {
  // for_each_project_row is given the project and fills both placeholders. Because the latest
  // update comes first, an id repeated within one database keeps its most recent row.
  constexpr const char* kThreads =
      "SELECT id, title, preview, created_at_ms, updated_at_ms, rollout_path, cwd FROM threads "
      "WHERE cwd = ?1 OR cwd LIKE ?2 ESCAPE '\\' ORDER BY updated_at_ms DESC";
  for_each_project_row(path, kThreads, project, [&](const sqlite::Statement& query) {
    auto id = column_text(query, 0);
    auto title = column_text(query, 1);
    auto preview = column_text(query, 2);
    auto created = column_integer(query, 3);
    auto updated = column_integer(query, 4);
    auto rollout = column_text(query, 5);
    // An incomplete row is dropped before its id enters `seen`, so another database or a rollout
    // file can still supply that session.
    if (!id || !title || !preview || !created || !updated || !rollout) return;
    if (!seen.insert(*id).second) return;
    records.push_back({*id, kTool, truncate_text(*title, kTitleChars),
                       truncate_text(*preview, kPreviewChars),
                       timestamp_from_value(*created, now_utc()),
                       timestamp_from_value(*updated, now_utc()), *rollout});
  });
}

// The texts of a user item's parts, joined with line feeds.
std::string item_text(const nlohmann::json* content) {
  // Parts without text add no blank line: "a", an image and "b" give "a\nb". "input_text" is tried
  // only when "text" is not found. Content that is missing or not a list gives an empty string.
  std::string joined;
  if (!content || !content->is_array()) return joined;
  bool first = true;
  for (const auto& part : *content) {
    const nlohmann::json* text = member(part, "text");
    if (!text) text = member(part, "input_text");
    if (!text || !text->is_string()) continue;
    if (!first) joined += '\n';
    joined += text->get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

// What the head of a rollout file tells. The other fields count only when `matched` is true; an
// empty `stamp` or `prompt` makes read_rollouts fall back to the modification time or the id.
struct Rollout {
  bool matched = false;
  std::string id;
  std::string stamp;
  std::string prompt;
};

// Reads until the header and the first prompt are known.
Rollout read_rollout_head(LineReader& reader, const ProjectMatch& match) {
  Rollout r;
  nlohmann::json json;
  while (next_json_line(reader, json)) {
    const std::string* type = text_member(json, "type");
    const nlohmann::json* payload = member(json, "payload");
    // Lets `body` be a reference even when the line has no payload.
    static const nlohmann::json null_payload;
    const nlohmann::json& body = payload ? *payload : null_payload;
    if (type && *type == "session_meta") {
      const std::string* cwd = text_member(body, "cwd");
      if (!cwd) break;
      if (!match.matches_recorded(fs::path(*cwd))) {
        // A later header for another folder withdraws an earlier match, and the file is then
        // dropped.
        r.matched = false;
        break;
      }
      const std::string* id = text_member(body, "id");
      r.id = id ? *id : "";
      if (const nlohmann::json* stamp = member(body, "timestamp")) {
        // A payload timestamp that is not text gives an empty stamp; the line's own timestamp is
        // used only when the payload has none.
        r.stamp = stamp->is_string() ? stamp->get<std::string>() : "";
      } else {
        const std::string* line_stamp = text_member(json, "timestamp");
        r.stamp = line_stamp ? *line_stamp : "";
      }
      r.matched = true;
    } else if (!r.matched) {
      // Items before a matching header are ignored, so a prompt is never taken before the folder
      // is confirmed.
      continue;
    } else if (r.prompt.empty() && type && *type == "response_item") {
      const std::string* role = text_member(body, "role");
      if (role && *role == "user") r.prompt = item_text(member(body, "content"));
    }
    // Without an id or a user prompt the reading goes on to the end of the file.
    if (!r.id.empty() && !r.prompt.empty()) break;
  }
  return r;
}

// Walks the folder tree with an explicit stack and adds matching sessions whose id is not in
// `seen`.
void read_rollouts(const fs::path& sessions, const fs::path& project, std::set<std::string>& seen,
                   Sessions& records) {
  if (!is_folder(sessions)) return;
  const ProjectMatch match(project);
  std::vector<fs::path> stack{sessions};
  // Folders reached twice through links are walked once, so a cycle ends.
  std::set<std::pair<dev_t, ino_t>> visited;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    struct stat st {};
    // Device and inode identify a folder whatever path led to it. A folder that cannot be examined
    // is skipped.
    if (::stat(folder.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) continue;
    std::error_code ec;
    for (const auto& entry : list_folder(folder, ec)) {
      std::error_code type_error;
      if (entry.is_directory(type_error)) {
        stack.push_back(entry.path());
        continue;
      }
      if (type_error || entry.path().extension() != ".jsonl") continue;
      LineReader reader(entry.path());
      if (!reader.is_open()) continue;
      const Rollout r = read_rollout_head(reader, match);
      // A database row wins over a rollout file with the same id, and of two such files the first
      // one reached is kept.
      if (!r.matched || r.id.empty() || seen.count(r.id)) continue;
      seen.insert(r.id);
      // The modification time is always the update time, and also the creation time when the
      // header gave no stamp.
      const std::string modified = render_rfc3339(file_modified_at(entry.path()));
      records.push_back({r.id, kTool,
                         r.prompt.empty() ? r.id : truncate_text(r.prompt, kTitleChars),
                         r.prompt.empty() ? "" : truncate_text(r.prompt, kPreviewChars),
                         r.stamp.empty() ? modified : r.stamp, modified,
                         path_text(entry.path())});
    }
  }
}

}  // namespace

// The databases must be read before the rollout files, because `seen` lets the first source of an
// id win. It starts empty on each call.
Sessions list_codex_sessions(const fs::path& home, const fs::path& project) {
  Sessions records;
  std::set<std::string> seen;
  for (const auto& database : state_databases(home / ".codex")) {
    read_database(database, project, seen, records);
  }
  read_rollouts(home / ".codex/sessions", project, seen, records);
  return records;
}

}  // namespace kavel::sessions
