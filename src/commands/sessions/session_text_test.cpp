/*
 * Checks title cutting and date conversion against tables of inputs with their exact results, many
 * of them sitting right at a limit. The conversion tables go through timestamp_from_value, so they
 * exercise parsing, range checks and rendering together, while render_rfc3339 is also called
 * directly for fractions and for years outside four digits. File times are checked on a real file
 * in a temporary folder, and on a missing one by reading the clock before and after.
 */
#include "commands/sessions/session_text.h"

#include <gtest/gtest.h>

#include "sessions_test_support.h"

namespace kavel::sessions {
namespace {

std::string repeat(const std::string& unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(TruncateText, CollapsesWhiteSpaceAndCutsAtCharacters) {
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  };
  // One character over the limit, to stand beside the row of exactly 120 that must stay whole.
  const std::string a121 = repeat("a", 121);
  const Case cases[] = {
      {"  fix\n\tthe   tests  ", 120, "fix the tests"},
      {"one\u3000two\u00a0three", 120, "one two three"},
      {a121, 120, repeat("a", 120) + "..."},
      {repeat("a", 120), 120, repeat("a", 120)},
      // 240 bytes but 120 characters: not cut.
      {repeat("\u00e9", 120), 120, repeat("\u00e9", 120)},
      // Cut after 120 characters, never inside a two- or four-byte sequence.
      {repeat("\u00e9", 121), 120, repeat("\u00e9", 120) + "..."},
      {repeat("\U0001F600", 5), 3, repeat("\U0001F600", 3) + "..."},
      // A blank falling right after the limit is not kept.
      {"abc def", 3, "abc..."},
      {"abc def", 4, "abc ..."},
      {"   ", 120, ""},
      {"bad \xff byte", 120, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_text(c.text, c.limit), c.expected) << c.text;
  }
}

TEST(TimestampFromValue, NumbersTextsAndOtherValues) {
  // The fallback is an instant that no other row yields, so a result equal to `fb` shows that the
  // value was refused.
  const UtcTime fallback{1600000000, 0};
  const std::string fb = "2020-09-13T12:26:40+00:00";
  struct Case {
    const char* json;
    std::string expected;
  };
  // Covers both sides of the step from seconds to milliseconds, instants before 1970, and numbers
  // too large to render. Texts that are no valid date, such as 30 February or one without an
  // offset, must come back as they are.
  const Case cases[] = {
      {"1700000000", "2023-11-14T22:13:20+00:00"},
      {"1700000000000", "2023-11-14T22:13:20+00:00"},
      {"1700000000123", "2023-11-14T22:13:20.123+00:00"},
      {"9999999999", "2286-11-20T17:46:39+00:00"},
      {"10000000000", "1970-04-26T17:46:40+00:00"},
      {"-1", "1969-12-31T23:59:59+00:00"},
      {"-10000000500", "1969-09-07T06:13:19.500+00:00"},
      {"1717236000000", "2024-06-01T10:00:00+00:00"},
      {"9223372036854775807", fb},   // milliseconds beyond the last representable year
      {"9223372036854775808", fb},   // above the signed 64-bit range
      {"\"2024-01-01T09:00:00+09:00\"", "2024-01-01T00:00:00+00:00"},
      {"\"2024-05-01T10:00:00.250Z\"", "2024-05-01T10:00:00.250+00:00"},
      {"\"2024-05-01T10:00:00.000001-01:30\"", "2024-05-01T11:30:00.000001+00:00"},
      {"\"yesterday\"", "yesterday"},
      {"\"2024-02-30T10:00:00Z\"", "2024-02-30T10:00:00Z"},
      {"\"2024-05-01T10:00:00\"", "2024-05-01T10:00:00"},
      {"1.5", fb},
      {"1e3", fb},
      {"true", fb},
      {"null", fb},
      {"[1]", fb},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timestamp_from_value(nlohmann::json::parse(c.json), fallback), c.expected) << c.json;
  }
  // A bare nullptr picks the pointer overload, the case of an absent member.
  EXPECT_EQ(timestamp_from_value(nullptr, fallback), fb);
}

// The ending tells the outcomes apart: a text accepted as a date is rendered with "+00:00", while
// a refused one keeps its "Z". 2000 is a leap year as a multiple of 400, 1900 is not.
TEST(TimestampFromValue, LeapDaysFollowTheGregorianRules) {
  const UtcTime fallback{0, 0};
  const struct {
    const char* text;
    const char* expected;  // the text itself when it is no date
  } cases[] = {
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00+00:00"},
      {"2023-02-29T00:00:00Z", "2023-02-29T00:00:00Z"},
      {"1900-02-29T00:00:00Z", "1900-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timestamp_from_value(nlohmann::json(c.text), fallback), c.expected) << c.text;
}

TEST(RenderRfc3339, FractionDigitsAndWideYears) {
  EXPECT_EQ(render_rfc3339({0, 0}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(render_rfc3339({0, 120000000}), "1970-01-01T00:00:00.120+00:00");
  EXPECT_EQ(render_rfc3339({0, 120500}), "1970-01-01T00:00:00.000120500+00:00");
  EXPECT_EQ(render_rfc3339({0, 123456000}), "1970-01-01T00:00:00.123456+00:00");
  // The first second of year 10000 needs a plus sign; the next check, the start of year -1, needs
  // a minus sign and padding to four digits.
  EXPECT_EQ(render_rfc3339({253402300800, 0}), "+10000-01-01T00:00:00+00:00");
  EXPECT_EQ(render_rfc3339({-62198755200, 0}), "-0001-01-01T00:00:00+00:00");
}

TEST(FileModifiedAt, FileTimeOrNow) {
  dovrin_test::TempDir dir;
  dovrin_test::write_file(dir / "f", "x");
  // Set after the write, which would itself change the modification time. 5000000 nanoseconds must
  // show as ".005", leading zeros kept.
  sessions_test::set_mtime(dir / "f", 1700000000, 5000000);
  EXPECT_EQ(render_rfc3339(file_modified_at(dir / "f")), "2023-11-14T22:13:20.005+00:00");
  const UtcTime before = now_utc();
  const UtcTime missing = file_modified_at(dir / "missing");
  // Only whole seconds are compared, and equality is allowed because all three clock readings may
  // fall within one second.
  EXPECT_GE(missing.seconds, before.seconds);
  EXPECT_LE(missing.seconds, now_utc().seconds);
}

}  // namespace
}  // namespace kavel::sessions
