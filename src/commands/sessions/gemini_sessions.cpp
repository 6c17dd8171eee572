// Gemini CLI: a working folder per project under ".gemini/tmp", named by its
// ".project_root" file, with one JSON document per session in "chats".

#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/app_error.h"
#include "common/text.h"
#include "common/utf8.h"

namespace kavel::sessions {

namespace {

constexpr const char* kTool = "Gemini";

// `a`, else `b` only when `a` is absent (whatever the type of `a`).
const nlohmann::json* either(const nlohmann::json& object, const char* a, const char* b) {
  // Present but null still counts as present: with "startTime": null and a valid "createdAt", the
  // null is returned and the caller falls back to the file's time.
  const nlohmann::json* value = member(object, a);
  return value ? value : member(object, b);
}

// The first prompt of the user, or nothing.
std::optional<std::string> first_prompt(const nlohmann::json& document) {
  const nlohmann::json* messages = member(document, "messages");
  if (!messages || !messages->is_array()) return std::nullopt;
  for (const auto& message : *messages) {
    const nlohmann::json* role = either(message, "role", "type");
    // A message with no role, or with one that is not text, is passed over like one from the
    // model.
    if (!role || !role->is_string() || role->get_ref<const std::string&>() != "user") continue;
    const nlohmann::json* content = either(message, "content", "message");
    if (!content) continue;
    // Content may be a string, an object with "text", or an object with "parts". An empty string
    // is returned as it is and ends the search, so the label can be empty.
    if (content->is_string()) return content->get<std::string>();
    if (const std::string* text = text_member(*content, "text")) return *text;
    const nlohmann::json* parts = member(*content, "parts");
    if (!parts || !parts->is_array()) continue;
    std::string joined;
    // Tracks whether a part was added, not whether joined is empty, so an empty first part still
    // gets its separator: "" and "a" give a newline and then "a".
    bool first = true;
    for (const auto& part : *parts) {
      const std::string* text = text_member(part, "text");
      if (!text) continue;
      if (!first) joined += '\n';
      joined += *text;
      first = false;
    }
    // Parts without any text do not count as a prompt, and the search goes on to the next message.
    if (!joined.empty()) return joined;
  }
  return std::nullopt;
}

std::optional<AgentSession> read_session(const fs::path& file) {
  const auto text = read_small_file(file);
  // A file that cannot be read, is not UTF-8 or, below, does not parse costs only its own session.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  const nlohmann::json document = parse_json(*text);
  if (document.is_discarded()) return std::nullopt;

  std::string id = utf8_lossy(file.stem().native());
  // A "sessionId" of the wrong type does not give way to "id": with sessionId 5 and id "ignored"
  // in s3.json, the id stays "s3".
  const nlohmann::json* named = either(document, "sessionId", "id");
  if (named && named->is_string()) id = named->get<std::string>();

  std::string label = id;
  // A text title wins over the prompt, and the id remains the label when there is neither.
  if (const std::string* title = text_member(document, "title")) {
    label = *title;
  } else if (auto prompt = first_prompt(document)) {
    label = *prompt;
  }
  const UtcTime fallback = file_modified_at(file);
  // Title and preview come from the same label and differ only in their limit.
  return AgentSession{id,
                      kTool,
                      truncate_text(label, kTitleChars),
                      truncate_text(label, kPreviewChars),
                      timestamp_from_value(either(document, "startTime", "createdAt"), fallback),
                      timestamp_from_value(either(document, "lastUpdated", "updatedAt"), fallback),
                      path_text(file)};
}

}  // namespace

Sessions list_gemini_sessions(const fs::path& home, const fs::path& project) {
  Sessions records;
  const fs::path tmp = home / ".gemini/tmp";
  // No store means no sessions, while a store that exists but cannot be listed throws below.
  if (!is_folder(tmp)) return records;
  std::error_code ec;
  const auto folders = list_folder(tmp, ec);
  if (ec) throw AppError::io(ec.value());
  const ProjectMatch match(project);
  for (const auto& folder : folders) {
    // The file may end in a newline, which would spoil the comparison of paths, so the text is
    // trimmed. A missing or non-UTF-8 file ends up as the empty string and is skipped.
    const auto root = read_small_file(folder.path() / ".project_root");
    const std::string recorded = root && is_valid_utf8(*root) ? std::string(trim_unicode_space(*root)) : "";
    // An empty root names no folder; it must never match by accident.
    if (recorded.empty() || !match.matches_recorded(fs::path(recorded))) continue;
    // This error is deliberately not raised, in contrast to the one for the store itself: a
    // project folder without "chats" must not fail the others.
    std::error_code chats_error;
    for (const auto& file : list_folder(folder.path() / "chats", chats_error)) {
      // Only the last suffix counts, so "session.json.bak" has the extension ".bak" and is left
      // out.
      if (file.path().extension() != ".json") continue;
      if (auto record = read_session(file.path())) records.push_back(std::move(*record));
    }
  }
  return records;
}

}  // namespace kavel::sessions
