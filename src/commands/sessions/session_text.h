#pragma once
// Text and time helpers every session reader uses to build its records.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavel::sessions {

// Collapses runs of Unicode white space to single blanks (trimming both
// ends) and cuts the result to `max_chars` characters plus "..." when longer.
// Bytes that are not UTF-8 are replaced by U+FFFD first.
std::string truncate_text(std::string_view text, size_t max_chars);

inline constexpr size_t kTitleChars = 120;
inline constexpr size_t kPreviewChars = 360;

// An instant in UTC: seconds since 1970-01-01T00:00:00 and the sub-second part.
struct UtcTime {
  int64_t seconds = 0;
  uint32_t nanos = 0;
};

UtcTime now_utc();

// The file's modification time (links followed); the current time when it
// cannot be read.
UtcTime file_modified_at(const std::filesystem::path& path);

// "2023-11-14T22:13:20.123+00:00": 3, 6 or 9 fraction digits only when needed.
std::string render_rfc3339(UtcTime time);

// The instant of an RFC 3339 date-time with an offset; nothing when the text
// is not one.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// Integers count seconds below 10,000,000,000 in absolute value, else
// milliseconds; texts in RFC 3339 are rendered in UTC, other texts come back
// unchanged; every other value (or none) gives the fallback.
std::string timestamp_from_value(const nlohmann::json* value, UtcTime fallback);
std::string timestamp_from_value(const nlohmann::json& value, UtcTime fallback);
std::string timestamp_from_value(int64_t value, UtcTime fallback);

}  // namespace kavel::sessions
