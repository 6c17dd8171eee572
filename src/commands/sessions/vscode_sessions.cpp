// Editors of the VS Code family: per workspace, the chat index kept in
// "state.vscdb", then the chat files the index did not list.

#include <set>

#include "commands/sessions/chat_patterns.h"
#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "commands/sessions/session_text.h"
#include "common/app_error.h"
#include "common/utf8.h"
#include "db/sqlite.h"

namespace kavel::sessions {

namespace {

// Chat files can be many megabytes; the title and dates sit near the start.
constexpr size_t kChatHeadBytes = 262144;

// The value 0 to 15 of a hex digit in either case, or -1, by which decode_folder knows that a "%"
// starts no escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///home/me/My%20App" → /home/me/My App (canonical when it exists).
fs::path decode_folder(std::string_view uri) {
  // Only the seven characters of the scheme go, so the path keeps its leading slash. A text
  // without the scheme is taken as a path as it stands.
  if (uri.starts_with("file://")) uri.remove_prefix(7);
  std::string bytes;
  bytes.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    // Both digits must lie within the text; a "%" too near the end, or before other characters, is
    // copied literally. "%20" gives 2 * 16 + 0 = 32, a blank, and `i` skips the two digits.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int high = hex_value(uri[i + 1]);
      const int low = hex_value(uri[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += uri[i];
  }
  // UTF-8 is checked only after all escapes are decoded, since one character may span several, as
  // in "%C3%A9". The path is canonicalised here because ProjectMatch::matches expects that of its
  // argument.
  return canonical_or_same(fs::path(utf8_lossy(bytes)));
}

// What read_index and read_chat_files share for one workspace folder. `listed` holds the ids
// already recorded, so the second adds no duplicates; `tool` and `records` are references to the
// caller's objects, which must outlive it.
struct Workspace {
  fs::path folder;
  const std::string& tool;
  std::set<std::string> listed;
  Sessions& records;
};

std::optional<std::string> index_text(const fs::path& database) {
  try {
    auto conn = sqlite::Connection::open_read_only(database);
    auto query =
        conn.prepare("SELECT value FROM ItemTable WHERE key = 'chat.ChatSessionStore.index'");
    if (!query.step()) return std::nullopt;
    return column_text(query, 0);
  } catch (const AppError&) {
    // Missing, locked or not this editor's database: no index.
    return std::nullopt;
  }
}

void read_index(Workspace& w) {
  const fs::path database = w.folder / "state.vscdb";
  if (!is_file(database)) return;
  const auto text = index_text(database);
  if (!text) return;
  // Text that is not JSON gives a discarded value, in which member finds nothing, so the next
  // check covers that case too.
  const nlohmann::json index = parse_json(*text);
  const nlohmann::json* entries = member(index, "entries");
  if (!entries || !entries->is_object()) return;
  // Stands in for dates an entry lacks: the time the database file was last changed.
  const UtcTime fallback = file_modified_at(database);
  const std::string source = path_text(database);
  // nlohmann keeps object members sorted by key bytes.
  for (const auto& [id, entry] : entries->items()) {
    const nlohmann::json* empty = member(entry, "isEmpty");
    // Only a true boolean skips the entry. Its id does not enter `listed`, so a chat file of that
    // name is still considered.
    if (empty && empty->is_boolean() && empty->get<bool>()) continue;
    const std::string* named = text_member(entry, "title");
    const std::string& title = named ? *named : id;
    const nlohmann::json* timing = member(entry, "timing");
    w.records.push_back({id, w.tool, truncate_text(title, kTitleChars),
                         truncate_text(title, kPreviewChars),
                         timestamp_from_value(timing ? member(*timing, "created") : nullptr, fallback),
                         timestamp_from_value(member(entry, "lastMessageDate"), fallback), source});
    w.listed.insert(id);
  }
}

// The digits of a date as a signed 64-bit integer, or nothing when they are
// not all ASCII or do not fit.
std::optional<int64_t> date_digits(const std::optional<std::string>& digits) {
  if (!digits) return std::nullopt;
  int64_t value = 0;
  for (const char c : *digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked for overflow: 9223372036854775807 still fits, and one more gives
    // nothing. A minus sign is no digit, so negative dates are refused above.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::string chat_date(ChatPattern pattern, std::string_view head, UtcTime fallback) {
  const auto value = date_digits(find_chat_field(pattern, head));
  return value ? timestamp_from_value(*value, fallback) : render_rfc3339(fallback);
}

// Must run after read_index, whose ids it skips. A folder that cannot be opened just adds no
// records, as `ec` is not looked at.
void read_chat_files(Workspace& w) {
  std::error_code ec;
  for (const auto& entry : list_folder(w.folder / "chatSessions", ec)) {
    const fs::path& file = entry.path();
    const auto extension = file.extension();
    if (extension != ".json" && extension != ".jsonl") continue;
    const std::string id = file.stem().native();
    // The file name without its extension is the id. Once "a.json" has been recorded, "a.jsonl" is
    // passed over, and the other way round; listing order decides.
    if (!is_valid_utf8(id) || w.listed.count(id)) continue;
    const auto bytes = read_head(file, kChatHeadBytes);
    if (!bytes) continue;
    // The head may end in the middle of a character, or of the JSON itself, so it is mended to
    // valid UTF-8 and searched by pattern instead of being parsed whole.
    const std::string head = utf8_lossy(*bytes);
    std::string title = id;
    if (const auto literal = find_chat_field(ChatPattern::title, head)) {
      // The match is parsed as a JSON string, which resolves its escapes. If it is none, the id
      // remains the title.
      const nlohmann::json decoded = parse_json(*literal);
      if (decoded.is_string()) title = decoded.get<std::string>();
    }
    const UtcTime fallback = file_modified_at(file);
    w.listed.insert(id);
    w.records.push_back({id, w.tool, truncate_text(title, kTitleChars),
                         truncate_text(title, kPreviewChars),
                         chat_date(ChatPattern::creation_date, head, fallback),
                         chat_date(ChatPattern::update_date, head, fallback), path_text(file)});
  }
}

void read_storage(const fs::path& storage, const ProjectMatch& match, const std::string& tool,
                  Sessions& records) {
  if (!is_folder(storage)) return;
  std::error_code ec;
  const auto workspaces = list_folder(storage, ec);
  // A storage folder that is absent was passed over above, but one that exists and cannot be
  // opened is an error for the caller, not an empty list.
  if (ec) throw AppError::io(ec.value());
  for (const auto& entry : workspaces) {
    const auto text = read_small_file(entry.path() / "workspace.json");
    if (!text) continue;
    const nlohmann::json workspace = parse_json(*text);
    const std::string* folder = text_member(workspace, "folder");
    if (!folder || !match.matches(decode_folder(*folder))) continue;
    // `listed` starts empty for each workspace, so ids are kept apart only within one folder.
    Workspace w{entry.path(), tool, {}, records};
    read_index(w);
    read_chat_files(w);
  }
}

}  // namespace

Sessions list_vscode_sessions(const fs::path& home, const fs::path& project, const std::string& app,
                              const std::string& tool) {
  Sessions records;
  // Built once, so the project's path is prepared a single time for both storage layouts.
  const ProjectMatch match(project);
  // Where the editor keeps its data on Linux, then the macOS layout when present.
  read_storage(home / ".config" / app / "User/workspaceStorage", match, tool, records);
  read_storage(home / "Library/Application Support" / app / "User/workspaceStorage", match, tool,
               records);
  return records;
}

}  // namespace kavel::sessions
