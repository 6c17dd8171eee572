// Claude Code: one JSON-lines transcript per conversation under
// ".claude/projects/<folder key>", plus the prompt history of all projects.

#include <map>
#include <set>

#include "commands/sessions/json_skim.h"
#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/app_error.h"
#include "common/text.h"
#include "common/utf8.h"

namespace kavel::sessions {

namespace {

constexpr const char* kTool = "Claude";

// The prompt of a user line: content text, or the "text" parts of a list.
std::string content_text(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string joined;
  if (!content.is_array()) return joined;
  bool first = true;
  for (const auto& part : content) {
    const std::string* text = text_member(part, "text");
    if (!text) continue;
    if (!first) joined += '\n';
    joined += *text;
    first = false;
  }
  return joined;
}

// A line that may give the title: a real (not meta) user prompt.
std::optional<std::string> user_prompt(const nlohmann::json& line) {
  const std::string* type = text_member(line, "type");
  if (!type || *type != "user") return std::nullopt;
  const nlohmann::json* meta = member(line, "isMeta");
  if (meta && meta->is_boolean() && meta->get<bool>()) return std::nullopt;
  const nlohmann::json* message = member(line, "message");
  const nlohmann::json* content = message ? member(*message, "content") : nullptr;
  if (!content) return std::nullopt;
  std::string prompt(trim_unicode_space(content_text(*content)));
  // Tagged prompts ("<command-name>...") are the tool's own, not the user's.
  if (prompt.empty() || prompt.front() == '<') return std::nullopt;
  return prompt;
}

// The last session id and time stamp of the lines after those `reader` has
// given, read from the end backwards: a transcript may run to many megabytes
// after its first prompt, and only its last lines still change the record.
// Lines that are not UTF-8 or not JSON are passed over, as from the start.
void read_last_values(const LineReader& reader, AgentSession& record) {
  ReverseLineReader back(reader.fd(), reader.offset());
  std::optional<std::string> id, stamp;
  std::string line;
  for (LineReader::Result result; (!id || !stamp) && (result = back.previous(line)) != LineReader::Result::end;) {
    if (result == LineReader::Result::skipped || !is_valid_utf8(line)) continue;
    std::optional<std::string> line_id, line_stamp;
    const bool is_json = skim_json(line, [&](const std::string& key, const std::string& value) {
      if (key == "sessionId") line_id = value;
      if (key == "timestamp") line_stamp = value;
    });
    if (!is_json) continue;
    if (!id) id = std::move(line_id);
    if (!stamp) stamp = std::move(line_stamp);
  }
  if (id) record.id = std::move(*id);
  if (stamp) record.updated_at = std::move(*stamp);
}

// The next line that is UTF-8 text; the others are passed over.
bool next_utf8_line(LineReader& reader, std::string& line) {
  for (;;) {
    switch (reader.next(line)) {
      case LineReader::Result::end: return false;
      case LineReader::Result::skipped: continue;
      case LineReader::Result::line:
        if (is_valid_utf8(line)) return true;
    }
  }
}

struct Transcript {
  AgentSession record;
  std::optional<std::string> cwd;  // the folder Claude Code ran in, when a line records it
};

std::optional<Transcript> read_transcript(const fs::path& file) {
  LineReader reader(file);
  if (!reader.is_open()) return std::nullopt;
  Transcript transcript;
  AgentSession& record = transcript.record;
  record.id = utf8_lossy(file.stem().native());
  record.tool = kTool;
  record.source_path = path_text(file);
  // From the start until the first time stamp and the title are known.
  std::string line;
  bool whole_file_read = true;
  while (next_utf8_line(reader, line)) {
    const nlohmann::json json = parse_json(line);
    if (json.is_discarded()) continue;
    if (const std::string* id = text_member(json, "sessionId")) record.id = *id;
    if (!transcript.cwd) {
      if (const std::string* cwd = text_member(json, "cwd")) transcript.cwd = *cwd;
    }
    if (const std::string* stamp = text_member(json, "timestamp")) {
      if (record.created_at.empty()) record.created_at = *stamp;
      record.updated_at = *stamp;
    }
    if (record.title.empty()) {
      if (auto prompt = user_prompt(json)) {
        record.title = truncate_text(*prompt, kTitleChars);
        record.preview = truncate_text(*prompt, kPreviewChars);
      }
    }
    if (!record.title.empty() && !record.created_at.empty() && transcript.cwd) {
      whole_file_read = false;
      break;
    }
  }
  if (!whole_file_read) read_last_values(reader, record);
  if (record.title.empty()) record.title = record.id;
  if (record.created_at.empty()) {
    record.created_at = render_rfc3339(file_modified_at(file));
    record.updated_at = record.created_at;
  }
  return transcript;
}

// Claude Code names a project's folder after the path with "/" and "."
// replaced by "-"; older names kept the dots.
std::string folder_key(std::string path, bool dots_too) {
  for (char& c : path) {
    if (c == '/' || (dots_too && c == '.')) c = '-';
  }
  return path;
}

enum class FolderKind { other, key, same_name };

// The key names the project's folder, though lossily ("/a/b-c" and "/a/b/c"
// share one); a name that only ends like it may belong to the project under
// another path (a link). Either way a transcript's own cwd decides.
FolderKind kind_of(const fs::directory_entry& entry, const fs::path& project) {
  std::error_code ec;
  if (!entry.is_directory(ec)) return FolderKind::other;
  const std::string folder = entry.path().filename().native();
  if (!is_valid_utf8(folder)) return FolderKind::other;
  const std::string path = path_text(project);
  if (folder == folder_key(path, false) || folder == folder_key(path, true)) return FolderKind::key;
  const std::optional<std::string> name = last_component(project);
  if (!name || !is_valid_utf8(*name)) return FolderKind::other;
  for (const std::string& end : {"-" + *name, "-" + folder_key(*name, true)}) {
    if (folder.size() > end.size() && folder.ends_with(end)) return FolderKind::same_name;
  }
  return FolderKind::other;
}

void add_history(const fs::path& history, const ProjectMatch& match, Sessions& records) {
  LineReader reader(history);
  if (!reader.is_open()) return;
  std::set<std::string> known;
  for (const auto& record : records) known.insert(record.id);
  std::map<std::string, AgentSession> found;
  const std::string source = path_text(history);
  nlohmann::json json;
  while (next_json_line(reader, json)) {
    const std::string* folder = text_member(json, "project");
    if (!folder || !match.matches_recorded(fs::path(*folder))) continue;
    const std::string* id = text_member(json, "sessionId");
    if (!id || known.count(*id)) continue;
    const std::string time = timestamp_from_value(member(json, "timestamp"), now_utc());
    const std::string* typed = text_member(json, "display");
    const std::string& display = typed ? *typed : *id;
    const bool slash_command = !display.empty() && display.front() == '/';
    auto it = found.find(*id);
    if (it != found.end()) {
      AgentSession& record = it->second;
      record.updated_at = time;
      if (record.title == record.id && !slash_command) {
        record.title = truncate_text(display, kTitleChars);
        record.preview = truncate_text(display, kPreviewChars);
      }
      continue;
    }
    AgentSession record{*id, kTool, *id, "", time, time, source};
    if (!slash_command) {
      record.title = truncate_text(display, kTitleChars);
      record.preview = truncate_text(display, kPreviewChars);
    }
    found.emplace(*id, std::move(record));
  }
  for (auto& [id, record] : found) records.push_back(std::move(record));
}

}  // namespace

Sessions list_claude_sessions(const fs::path& home, const fs::path& project) {
  Sessions records;
  const ProjectMatch match(project);
  std::error_code ec;
  for (const auto& folder : list_folder(home / ".claude/projects", ec)) {
    const FolderKind kind = kind_of(folder, project);
    if (kind == FolderKind::other) continue;
    std::error_code list_error;
    const auto files = list_folder(folder.path(), list_error);
    if (list_error) throw AppError::io(list_error.value());
    for (const auto& file : files) {
      if (file.path().extension() != ".jsonl" || !is_file(file.path())) continue;
      auto transcript = read_transcript(file.path());
      if (!transcript) continue;
      const bool ours = transcript->cwd ? match.matches_recorded(fs::path(*transcript->cwd)) : kind == FolderKind::key;
      if (ours) records.push_back(std::move(transcript->record));
    }
  }
  add_history(home / ".claude/history.jsonl", match, records);
  return records;
}

}  // namespace kavel::sessions
