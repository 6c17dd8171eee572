/*
 * Turns raw session text and dates into what a record holds: one-line titles cut by characters,
 * and UTC date-times as RFC 3339 text. A stored date enters through timestamp_from_value, which
 * sorts it into seconds, milliseconds or text. Numbers pass through from_millis and texts through
 * parse_rfc3339, and both meet as a UtcTime that render_rfc3339 writes out. The calendar steps
 * beneath count days from 1970-01-01 with floor division, so instants before 1970 keep a
 * non-negative time of day and fraction. A value that is no usable date gives the fallback, except
 * text, which comes back unchanged.
 */
#include "commands/sessions/session_text.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>

#include "common/text.h"
#include "common/utf8.h"

namespace kavel::sessions {

namespace {

// Decodes one scalar value of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone decides the length and nothing checks the bytes after it, so the text must
  // be valid UTF-8. For 0xC3 0xA9 the lead gives 3, shifted by 6 and joined with 0x29: 0xE9.
  int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return cp;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, so January and February belong to the year before and a
  // leap day falls at the very end, where it shifts no later month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
  // March, 31 for April, 61 for May.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil, through the same March-based year. Day 0 becomes 719468, which
// is day 135080 of era 4, then day 306 of year 369 in that era; that is month 10 after March, so 1
// January 1970.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Plain division rounds toward zero. Rounding down puts second -1 in day -1 with 86399 seconds
// left, instead of in day 0 with a negative rest.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The years a date-time may have.
constexpr int64_t kMinYear = -262144;
constexpr int64_t kMaxYear = 262143;

bool in_range(int64_t seconds) {
  static const int64_t min_seconds = days_from_civil(kMinYear, 1, 1) * 86400;
  static const int64_t max_seconds = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;
  return seconds >= min_seconds && seconds <= max_seconds;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, because it indexes the table.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A value wider than `width` keeps all its digits. A negative one would get its zeros in front of
// the sign, so callers pass absolute values.
void append_padded(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> read_digits(std::string_view s, size_t& pos, size_t count) {
  // `pos` moves only when all the digits are there; a failed read leaves it where it was.
  if (pos + count > s.size()) return std::nullopt;
  int value = 0;
  for (size_t k = 0; k < count; ++k) {
    const char c = s[pos + k];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::string from_millis(int64_t millis, UtcTime fallback) {
  const int64_t seconds = floor_div(millis, 1000);
  if (!in_range(seconds)) return render_rfc3339(fallback);
  // Since the seconds were rounded down, the rest is 0 to 999: -10000000500 becomes second
  // -10000001 and 500 milliseconds.
  const auto nanos = static_cast<uint32_t>((millis - seconds * 1000) * 1000000);
  return render_rfc3339({seconds, nanos});
}

}  // namespace

std::string truncate_text(std::string_view input, size_t max_chars) {
  const std::string valid = is_valid_utf8(input) ? std::string(input) : utf8_lossy(input);
  std::string out;
  out.reserve(valid.size());
  size_t chars = 0;
  size_t cut_at = std::string::npos;  // byte length after max_chars characters
  bool pending_blank = false;
  for (size_t i = 0; i < valid.size();) {
    const size_t start = i;
    const char32_t cp = next_code_point(valid, i);
    if (is_unicode_space(cp)) {
      // White space before the first character is dropped, as `out` is still empty. A run at the
      // end stays pending and is never written.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      // The blank counts as a character. For "abc def" cut to 3 the cut is set here, at byte 3;
      // cut to 4, the blank still fits and the cut is set before the "d".
      if (chars == max_chars) cut_at = out.size();
      out += ' ';
      ++chars;
      pending_blank = false;
    }
    if (chars == max_chars) cut_at = out.size();
    out.append(valid, start, i - start);
    ++chars;
  }
  // The cut is used only when a character too many turned up, so a text of exactly max_chars stays
  // whole.
  if (chars > max_chars) {
    out.resize(cut_at);
    out += "...";
  }
  return out;
}

UtcTime now_utc() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const int64_t seconds = floor_div(ns, 1000000000);
  return {seconds, static_cast<uint32_t>(ns - seconds * 1000000000)};
}

UtcTime file_modified_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return now_utc();
  return {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

std::string render_rfc3339(UtcTime time) {
  const int64_t days = floor_div(time.seconds, 86400);
  const int64_t rest = time.seconds - days * 86400;
  const Civil date = civil_from_days(days);
  std::string out;
  if (date.year < 0) {
    out += '-';
    append_padded(out, -date.year, 4);
  } else {
    if (date.year > 9999) out += '+';
    append_padded(out, date.year, 4);
  }
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += 'T';
  append_padded(out, rest / 3600, 2);
  out += ':';
  append_padded(out, rest / 60 % 60, 2);
  out += ':';
  append_padded(out, rest % 60, 2);
  if (time.nanos != 0) {
    out += '.';
    // Takes the shortest of 3, 6 and 9 digits that loses nothing: 120000000 gives ".120", 120500
    // gives ".000120500".
    if (time.nanos % 1000000 == 0) {
      append_padded(out, time.nanos / 1000000, 3);
    } else if (time.nanos % 1000 == 0) {
      append_padded(out, time.nanos / 1000, 6);
    } else {
      append_padded(out, time.nanos, 9);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  size_t pos = 0;
  const auto year = read_digits(s, pos, 4);
  if (!year || !expect(s, pos, '-')) return std::nullopt;
  const auto month = read_digits(s, pos, 2);
  if (!month || !expect(s, pos, '-')) return std::nullopt;
  const auto day = read_digits(s, pos, 2);
  if (!day || pos >= s.size()) return std::nullopt;
  if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
  ++pos;
  const auto hour = read_digits(s, pos, 2);
  if (!hour || !expect(s, pos, ':')) return std::nullopt;
  const auto minute = read_digits(s, pos, 2);
  if (!minute || !expect(s, pos, ':')) return std::nullopt;
  const auto second = read_digits(s, pos, 2);
  if (!second) return std::nullopt;
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
      // Digits past the ninth are read but dropped. For ".25" the loop leaves 25, and the seven
      // missing places then scale it to 250000000.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  int offset_seconds = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    const auto off_hour = read_digits(s, pos, 2);
    if (!off_hour || !expect(s, pos, ':')) return std::nullopt;
    const auto off_minute = read_digits(s, pos, 2);
    if (!off_minute || *off_hour > 23 || *off_minute > 59) return std::nullopt;
    offset_seconds = sign * (*off_hour * 3600 + *off_minute * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // The month is checked first because days_in_month indexes by it. Second 60 is refused as well.
  if (*month < 1 || *month > 12 || *day < 1 ||
      static_cast<unsigned>(*day) > days_in_month(*year, static_cast<unsigned>(*month)) ||
      *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const int64_t local = days_from_civil(*year, static_cast<unsigned>(*month),
                                        static_cast<unsigned>(*day)) * 86400 +
                        *hour * 3600 + *minute * 60 + *second;
  // A positive offset means local time is ahead of UTC, so it is subtracted: 09:00 at +09:00 is
  // 00:00 UTC.
  return UtcTime{local - offset_seconds, nanos};
}

std::string timestamp_from_value(int64_t n, UtcTime fallback) {
  constexpr int64_t kSecondsBelow = 10000000000;
  // 9999999999 is read as seconds, in 2286, but 10000000000 as milliseconds, in April 1970. The
  // bound also keeps n * 1000 from overflowing.
  if (n > -kSecondsBelow && n < kSecondsBelow) return from_millis(n * 1000, fallback);
  return from_millis(n, fallback);
}

std::string timestamp_from_value(const nlohmann::json& value, UtcTime fallback) {
  if (value.is_number_integer()) {
    // is_number_integer holds for unsigned numbers too. Those above the signed range must be
    // caught before the cast, which would make them negative.
    if (value.is_number_unsigned()) {
      const auto u = value.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return render_rfc3339(fallback);
      }
      return timestamp_from_value(static_cast<int64_t>(u), fallback);
    }
    return timestamp_from_value(value.get<int64_t>(), fallback);
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (const auto parsed = parse_rfc3339(text); parsed && in_range(parsed->seconds)) {
      return render_rfc3339(*parsed);
    }
    return text;
  }
  return render_rfc3339(fallback);
}

std::string timestamp_from_value(const nlohmann::json* value, UtcTime fallback) {
  return value ? timestamp_from_value(*value, fallback) : render_rfc3339(fallback);
}

}  // namespace kavel::sessions
