#pragma once
// File, path and project-match helpers shared by the session readers.
// Nothing here throws: every failure is an empty answer the caller skips.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.h"

namespace kavel::sessions {

namespace fs = std::filesystem;

// Whole-file reads and single lines larger than this are skipped: other
// tools' stores are outside input.
inline constexpr size_t kMaxReadBytes = 64u * 1024 * 1024;

// The path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& path);

// The canonical form of `path` (realpath), with the errno when it fails.
std::optional<fs::path> canonical_path(const fs::path& path, int& error);

// The canonical form of `path`, or `path` unchanged when that fails.
fs::path canonical_or_same(const fs::path& path);

// Component-wise equality: "/a/b/" equals "/a/b", "a//b" equals "a/b".
bool same_path(const fs::path& a, const fs::path& b);

// The last normal component ("app" of "/x/app/"), none for "/" or "..".
std::optional<std::string> last_component(const fs::path& path);

// The project folder as the readers match it: the very folder, as given or
// canonicalised again. Another folder of the same name is another project.
struct ProjectMatch {
  explicit ProjectMatch(const fs::path& project);
  // `recorded` is already canonicalised (or as recorded when that failed).
  bool matches(const fs::path& recorded) const;
  // Canonicalises `recorded` (when it can) and matches it.
  bool matches_recorded(const fs::path& recorded) const;

  fs::path project;
  fs::path canonical;
};

// The SQL filter that narrows a table to rows that may be the project's: ?1
// the folder as text, ?2 "%/" + its last component (empty when it has none),
// its "%", "_" and "\\" escaped with "\\", so every LIKE on ?2 ends in
// ESCAPE '\\'. Each row is then matched exactly (for_each_project_row).
std::string like_pattern(const fs::path& project);

// The entries of a folder in listing order. `error` is set when the folder
// cannot be opened; an entry that cannot be read ends the listing.
std::vector<fs::directory_entry> list_folder(const fs::path& folder, std::error_code& error);

// Whether the path (links followed) is a folder / a regular file.
bool is_folder(const fs::path& path);
bool is_file(const fs::path& path);

// The whole file when it is at most kMaxReadBytes; nothing when it is
// larger or cannot be read.
std::optional<std::string> read_small_file(const fs::path& path);

// The first `limit` bytes of the file; nothing when it cannot be read.
std::optional<std::string> read_head(const fs::path& path, size_t limit);

// Parses a JSON text; a discarded value when it is not JSON.
nlohmann::json parse_json(std::string_view text);

// A member of an object, or nullptr (also when `object` is not an object).
const nlohmann::json* member(const nlohmann::json& object, const char* key);
// The member's text, or nullptr when it is absent or not text.
const std::string* text_member(const nlohmann::json& object, const char* key);

// Reads a file line by line through an 8 KiB buffer. A line that does not
// end in a line feed before the end of the file still counts; "\r\n" loses
// its "\r". A line longer than kMaxReadBytes comes back as `skipped`.
class LineReader {
 public:
  explicit LineReader(const fs::path& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool is_open() const { return file_ != nullptr; }

  enum class Result { line, skipped, end };
  // `end` covers both the end of the file and a read error.
  Result next(std::string& line);

  // Where the next line starts: the bytes of the lines given so far.
  uint64_t offset() const { return read_ - (length_ - start_); }
  int fd() const { return file_ ? ::fileno(file_) : -1; }

 private:
  bool fill();
  std::FILE* file_ = nullptr;
  char buffer_[8192];
  size_t start_ = 0;
  size_t length_ = 0;
  uint64_t read_ = 0;
  bool done_ = false;
};

// Reads the lines of an open file from its end backwards, down to `floor`
// (where the first line it may give starts). Lines end as LineReader's do:
// a final line feed starts no line, "\r\n" loses its "\r", and a line longer
// than kMaxReadBytes comes back as `skipped`.
class ReverseLineReader {
 public:
  ReverseLineReader(int fd, uint64_t floor);
  LineReader::Result previous(std::string& line);

 private:
  // The byte at `at`, read through a block that ends at or after it; -1 when
  // the read fails.
  int byte_at(uint64_t at);
  bool read_range(uint64_t begin, uint64_t end, std::string& out);

  int fd_;
  uint64_t floor_;
  uint64_t end_ = 0;  // the end of the next line to give
  bool done_ = false;
  std::string block_;
  uint64_t block_start_ = 0;
};

// The next line of a text file, skipping lines too long to read. The file
// ends at its end, at a read error or at its first line that is not UTF-8.
bool next_text_line(LineReader& reader, std::string& line);

// The next line of a JSON-lines file that is JSON (others are skipped); ends
// as next_text_line does.
bool next_json_line(LineReader& reader, nlohmann::json& json);

// Runs `sql` read-only on another tool's database, ?1 and ?2 bound as
// like_pattern describes, and hands `row` every row whose last column, the
// folder it was recorded for, is the project (ProjectMatch). A database that
// cannot be opened, is locked or has another shape gives no rows; a failing
// step (busy beyond the timeout, damaged page) ends the rows, and those read
// before it still count.
void for_each_project_row(const fs::path& database, const char* sql, const fs::path& project,
                          const std::function<void(const sqlite::Statement&)>& row);

// Column checks of other tools' databases: a column of the wrong type (or
// not UTF-8) makes the row unusable.
std::optional<std::string> column_text(const sqlite::Statement& statement, int column);
std::optional<int64_t> column_integer(const sqlite::Statement& statement, int column);

}  // namespace kavel::sessions
