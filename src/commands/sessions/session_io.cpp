/*
 * Gives the session readers their access to disk: whole files, lines read forward or backward,
 * JSON members, and database rows that belong to a project. Failures mostly come back as an empty
 * result, so one bad file or row does not stop a listing. One size limit, kMaxReadBytes, holds for
 * small files and for single lines in both directions. Folders are compared by path components
 * after links are resolved, and a database query only narrows the rows before that comparison.
 */
#include "commands/sessions/session_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/app_error.h"
#include "common/json_parse.h"
#include "common/regular_file.h"
#include "common/utf8.h"

namespace kavel::sessions {

namespace {

// The pieces are views into the argument, which must outlive them. "/x//app/./" gives "/", "x" and
// "app", so doubled slashes, "." and a trailing slash do not count. ".." is kept, because dropping
// it as text could name another folder where links are involved.
std::vector<std::string_view> components(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  if (!rest.empty() && rest.front() == '/') parts.emplace_back("/");
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty() && piece != ".") parts.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<fs::path> canonical_path(const fs::path& path, int& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  fs::path canonical(resolved);
  // realpath allocates the buffer, which must be released with free once the path has its copy.
  std::free(resolved);
  return canonical;
}

fs::path canonical_or_same(const fs::path& path) {
  int error = 0;
  return canonical_path(path, error).value_or(path);
}

bool same_path(const fs::path& a, const fs::path& b) {
  return components(a.native()) == components(b.native());
}

std::optional<std::string> last_component(const fs::path& path) {
  const auto parts = components(path.native());
  // The root and a path ending in ".." have no folder name of their own.
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

ProjectMatch::ProjectMatch(const fs::path& project_folder)
    : project(project_folder), canonical(canonical_or_same(project_folder)) {}

bool ProjectMatch::matches(const fs::path& recorded) const {
  // A tool may have recorded the folder as the user wrote it or with links resolved, so both forms
  // count.
  return same_path(recorded, canonical) || same_path(recorded, project);
}

bool ProjectMatch::matches_recorded(const fs::path& recorded) const {
  // A recorded folder that no longer exists cannot be resolved and is compared as written.
  return matches(canonical_or_same(recorded));
}

// For /home/my_app the pattern is "%/my\_app", which finds that folder name under any parent. The
// root has no name and gives an empty pattern, which matches only an empty text, so root rows are
// found by the equality test of the query.
std::string like_pattern(const fs::path& project) {
  const auto name = last_component(project);
  if (!name) return std::string();
  // "%" and "_" of the name are letters, not wildcards; the queries say ESCAPE.
  std::string pattern = "%/";
  for (const char c : utf8_lossy(*name)) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::vector<fs::directory_entry> list_folder(const fs::path& folder, std::error_code& error) {
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(folder, error);
  if (error) return entries;
  // A failure halfway through is kept apart from the caller's error: the entries read so far are
  // returned and that error stays clear.
  std::error_code step;
  for (; it != fs::directory_iterator(); it.increment(step)) {
    if (step) break;
    entries.push_back(*it);
  }
  return entries;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_head(const fs::path& path, size_t limit) {
  const int fd = open_regular_file(path);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[65536];
  bool failed = false;
  while (data.size() < limit) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
    // A signal can interrupt the read before any byte arrives; that is no failure, so it tries
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return data;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  if (!is_file(path)) return std::nullopt;
  // One byte more than the limit is asked for, so that a longer file can be told from one of
  // exactly the limit. Otherwise a cut file would pass for a whole one.
  auto data = read_head(path, kMaxReadBytes + 1);
  if (!data || data->size() > kMaxReadBytes) return std::nullopt;
  return data;
}

nlohmann::json parse_json(std::string_view text) {
  return parse_json_bounded(text);
}

// The pointer leads into the given object and is valid only while that lives unchanged. A member
// holding JSON null is found, so null here means absent or not an object.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

LineReader::LineReader(const fs::path& path) {
  const int fd = open_regular_file(path);
  if (fd < 0) return;
  // From here on the stream owns the descriptor and fclose releases it; only when fdopen fails
  // must it be closed by hand.
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return;
  }
  // fill reads in blocks of its own, so a second buffer inside the stream would only add a copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::fill() {
  if (done_ || !file_) return false;
  const size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
  if (got == 0) {
    done_ = true;
    return false;
  }
  start_ = 0;
  length_ = got;
  // Counts the bytes taken from the file, which can run ahead of the lines handed out.
  read_ += got;
  return true;
}

// Joins pieces of the buffer until a line feed, so a line may span several fills. The feed and one
// carriage return before it are dropped.
LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  bool any = false;
  bool oversized = false;
  for (;;) {
    if (start_ == length_ && !fill()) {
      // A last line without a line feed still counts, but after a read error the piece collected
      // so far is not passed off as a line.
      if (!any || (file_ && std::ferror(file_))) return Result::end;
      return oversized ? Result::skipped : Result::line;
    }
    any = true;
    const char* begin = buffer_ + start_;
    const size_t available = length_ - start_;
    const void* newline = std::memchr(begin, '\n', available);
    const size_t take = newline ? static_cast<const char*>(newline) - begin : available;
    if (!oversized) {
      if (line.size() + take > kMaxReadBytes) {
        // The text is given up, but the loop still runs to the line feed so that the next call
        // begins at a line start.
        oversized = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(begin, take);
      }
    }
    start_ += take;
    if (newline) {
      ++start_;
      if (oversized) return Result::skipped;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Result::line;
    }
  }
}

namespace {

constexpr size_t kReverseBlockBytes = 64 * 1024;

}  // namespace

ReverseLineReader::ReverseLineReader(int fd, uint64_t floor) : fd_(fd), floor_(floor) {
  struct stat st {};
  // The size is taken once, so text appended later is not seen. A file that does not reach beyond
  // the floor has no lines.
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) <= floor) {
    done_ = true;
    return;
  }
  end_ = static_cast<uint64_t>(st.st_size);
  if (byte_at(end_ - 1) == '\n') --end_;  // a final line feed starts no line
}

// Loads a block that ends at the wanted byte, since reading moves backward. For byte 100000 with
// floor 0 it covers 34465 up to and including 100000. A failed read gives -1, which no byte value
// can be.
int ReverseLineReader::byte_at(uint64_t at) {
  if (at < block_start_ || at >= block_start_ + block_.size()) {
    const uint64_t start = at + 1 > kReverseBlockBytes ? at + 1 - kReverseBlockBytes : 0;
    if (!read_range(std::max(start, floor_), at + 1, block_)) return -1;
    block_start_ = std::max(start, floor_);
  }
  return static_cast<unsigned char>(block_[at - block_start_]);
}

bool ReverseLineReader::read_range(uint64_t begin, uint64_t end, std::string& out) {
  out.resize(end - begin);
  for (size_t got = 0; got < out.size();) {
    const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(begin + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file now ends before the wanted range, which is a failure just like an error.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// With "ab\ncd\n" and floor 0, the end starts at 5, before the final feed. The first call finds
// the feed at 2 and returns bytes 3 to 4, "cd"; the second runs down to the floor and returns
// "ab".
LineReader::Result ReverseLineReader::previous(std::string& line) {
  line.clear();
  if (done_) return LineReader::Result::end;
  // Back to the line feed before the line, or to the floor.
  uint64_t start = end_;
  while (start > floor_) {
    if (byte_at(start - 1) < 0) {  // brings in the block that holds it
      done_ = true;
      return LineReader::Result::end;
    }
    // Searches only the bytes before start; the rest of the block belongs to text already passed.
    const void* feed = ::memrchr(block_.data(), '\n', start - block_start_);
    if (feed) {
      start = block_start_ + static_cast<uint64_t>(static_cast<const char*>(feed) - block_.data()) + 1;
      break;
    }
    // No feed in this block: go on from its first byte, and the next byte_at brings in the block
    // before it.
    start = block_start_;
  }
  const uint64_t end = end_;
  if (start == floor_) {
    done_ = true;
  } else {
    // The new end is the feed itself, so it belongs to neither line. It is moved before the size
    // check, so a skipped line is not met again.
    end_ = start - 1;
  }
  if (end - start > kMaxReadBytes) return LineReader::Result::skipped;
  // Only the block loaded last is kept, so a line reaching past it is read again in one piece.
  if (start >= block_start_ && end <= block_start_ + block_.size()) {
    line.assign(block_, start - block_start_, end - start);
  } else if (!read_range(start, end, line)) {
    done_ = true;
    line.clear();
    return LineReader::Result::end;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineReader::Result::line;
}

bool next_text_line(LineReader& reader, std::string& line) {
  for (;;) {
    switch (reader.next(line)) {
      case LineReader::Result::end: return false;
      case LineReader::Result::skipped: continue;
      // Oversized lines are passed over, but a line that is not valid UTF-8 ends the reading, and
      // the caller cannot tell this from the end of the file.
      case LineReader::Result::line: return is_valid_utf8(line);
    }
  }
}

bool next_json_line(LineReader& reader, nlohmann::json& json) {
  std::string line;
  while (next_text_line(reader, line)) {
    // A line that does not parse is passed over, so a damaged record in the middle does not hide
    // the later ones.
    json = parse_json(line);
    if (!json.is_discarded()) return true;
  }
  return false;
}

void for_each_project_row(const fs::path& database, const char* sql, const fs::path& project,
                          const std::function<void(const sqlite::Statement&)>& row) {
  // SQLite's own open blocks on a named pipe; only files are databases.
  if (!is_file(database)) return;
  try {
    auto conn = sqlite::Connection::open_read_only(database);
    auto query = conn.prepare(sql);
    query.bind_all(path_text(project), like_pattern(project));
    const ProjectMatch match(project);
    // The folder must be the last column of the query, whatever columns come before it.
    const int folder_column = sqlite3_column_count(query.raw()) - 1;
    while (query.step()) {
      const auto folder = column_text(query, folder_column);
      // The query also lets through folders that merely share the name, so the path decides here.
      if (folder && match.matches_recorded(fs::path(*folder))) row(query);
    }
  } catch (const AppError&) {
    // Either failure ends this database's rows; the caller keeps what it got.
  }
}

std::optional<std::string> column_text(const sqlite::Statement& statement, int column) {
  // The type is checked before the value is read, because SQLite would otherwise turn a number
  // into text.
  if (sqlite3_column_type(statement.raw(), column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement.raw(), column));
  // The length comes from SQLite, so a zero byte inside the text does not cut it short.
  std::string text(bytes ? bytes : "", sqlite3_column_bytes(statement.raw(), column));
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<int64_t> column_integer(const sqlite::Statement& statement, int column) {
  // A real such as 1.5 gives nothing instead of being cut to 1, and so does NULL.
  if (sqlite3_column_type(statement.raw(), column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(statement.raw(), column);
}

}  // namespace kavel::sessions
