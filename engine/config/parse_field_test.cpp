// One key and one value against a fresh record: the error and what the member
// holds afterwards, written back as its value lines.
#include <gtest/gtest.h>

#include "config/config.h"

namespace halvane::config {
namespace {

// Marks a row that has no value at all, as opposed to an empty one. It is recognised by its
// address, so rows must use this constant and not spell the text out.
constexpr const char* kAbsent = "<absent>";

struct Case {
  const char* key;
  const char* value;  // kAbsent: no "="
  Err err;
  // An empty Lines is still a check: it expects the member to write no value lines. Only nullopt
  // skips the comparison.
  std::optional<Lines> after;  // the member afterwards; nullopt: not checked
};

// Compares pointers, not characters. An empty string therefore becomes a present, empty Value,
// which many keys treat differently from an absent one.
Value value_of(const char* v) { return v == kAbsent ? Value() : Value(v); }

// Rows do not build on each other, so after a rejected value the last column shows the key's
// default, such as 0 for window-height or 13 for font-size. Limits are tested in pairs: 4294967295
// fits window-height and 4294967296 does not; -32768 fits window-position-x and 32768 does not.
// Underscores may only stand between digits, so "1_000" is 1000 while "_1", "1_" and "1__0" fail.
// An absent value turns font-thicken on but is an error for the number keys, whereas an empty one
// puts font-size back to 13.
const Case kCases[] = {
    // keys
    {"Font-Size", "13", Err::InvalidField, std::nullopt},
    {"_diagnostics", "", Err::InvalidField, std::nullopt},
    {"_arena", "x", Err::InvalidField, std::nullopt},
    {"font-size ", "13", Err::InvalidField, std::nullopt},
    // booleans
    {"font-thicken", kAbsent, Err::None, Lines{"true"}},
    {"font-thicken", "T", Err::None, Lines{"true"}},
    {"font-thicken", "0", Err::None, Lines{"false"}},
    {"font-thicken", "True", Err::InvalidValue, Lines{"false"}},
    {"font-thicken", "yes", Err::InvalidValue, Lines{"false"}},
    {"cursor-style-blink", kAbsent, Err::None, Lines{"true"}},
    {"cursor-style-blink", "f", Err::None, Lines{"false"}},
    {"cursor-style-blink", "on", Err::InvalidValue, Lines{}},
    // integers
    {"window-height", "0x20", Err::None, Lines{"32"}},
    {"window-height", "0X20", Err::None, Lines{"32"}},
    {"window-height", "1_000", Err::None, Lines{"1000"}},
    {"window-height", "0b101", Err::None, Lines{"5"}},
    {"window-height", "0o17", Err::None, Lines{"15"}},
    {"window-height", "-0", Err::None, Lines{"0"}},
    {"window-height", "+7", Err::None, Lines{"7"}},
    {"window-height", "_1", Err::InvalidValue, Lines{"0"}},
    {"window-height", "1_", Err::InvalidValue, Lines{"0"}},
    {"window-height", "1__0", Err::InvalidValue, Lines{"0"}},
    {"window-height", "0x", Err::InvalidValue, Lines{"0"}},
    {"window-height", "-1", Err::InvalidValue, Lines{"0"}},
    {"window-height", "4294967296", Err::InvalidValue, Lines{"0"}},
    {"window-height", "4294967295", Err::None, Lines{"4294967295"}},
    {"window-height", kAbsent, Err::ValueRequired, Lines{"0"}},
    {"font-thicken-strength", "256", Err::InvalidValue, Lines{"255"}},
    {"scrollback-limit", "18446744073709551615", Err::None, Lines{"18446744073709551615"}},
    {"scrollback-limit", "18446744073709551616", Err::InvalidValue, Lines{"10000000"}},
    {"window-position-x", "-32768", Err::None, Lines{"-32768"}},
    {"window-position-x", "32768", Err::InvalidValue, Lines{}},
    {"window-position-x", "0", Err::None, Lines{"0"}},
    {"window-position-x", kAbsent, Err::ValueRequired, Lines{}},
    {"linux-cgroup-processes-limit", "12", Err::None, Lines{"12"}},
    // floats
    {"font-size", "13.5", Err::None, Lines{"13.5"}},
    {"font-size", "14pt", Err::InvalidValue, Lines{"13"}},
    {"font-size", kAbsent, Err::ValueRequired, Lines{"13"}},
    {"font-size", "1_0.5", Err::None, Lines{"10.5"}},
    {"font-size", "1e1", Err::None, Lines{"10"}},
    {"font-size", "0x1p3", Err::None, Lines{"8"}},
    {"font-size", "-2.5E-1", Err::None, Lines{"-0.25"}},
    {"font-size", "INF", Err::None, Lines{"inf"}},
    {"font-size", "", Err::None, Lines{"13"}},
    {"minimum-contrast", "2", Err::None, Lines{"2"}},
    {"minimum-contrast", "", Err::None, Lines{"1"}},
    {"minimum-contrast", "1.", Err::None, Lines{"1"}},
    {"minimum-contrast", ".", Err::InvalidValue, Lines{"1"}},
    // enumerations
    {"cursor-style", "block_hollow", Err::None, Lines{"block_hollow"}},
    {"cursor-style", "Block", Err::InvalidValue, Lines{"block"}},
    {"cursor-style", "block ", Err::InvalidValue, Lines{"block"}},
    {"cursor-style", "1", Err::InvalidValue, Lines{"block"}},
    {"cursor-style", kAbsent, Err::ValueRequired, Lines{"block"}},
    {"async-backend", "io_uring", Err::None, Lines{"io_uring"}},
    {"osc-color-report-format", "8-bit", Err::None, Lines{"8-bit"}},
    {"macos-option-as-alt", "true", Err::None, Lines{"true"}},
    {"macos-option-as-alt", "", Err::None, Lines{}},
    {"macos-option-as-alt", kAbsent, Err::ValueRequired, Lines{}},
    {"auto-update-channel", "nightly", Err::InvalidValue, Lines{}},
    // packed flags
    {"font-synthetic-style", "false", Err::None, Lines{"no-bold,no-italic,no-bold-italic"}},
    {"font-synthetic-style", "no-bold", Err::None, Lines{"no-bold,italic,bold-italic"}},
    {"shell-integration-features", "no-cursor, sudo", Err::None,
     Lines{"no-cursor,sudo,title,no-ssh-env,no-ssh-terminfo,path"}},
    {"bell-features", "audio,", Err::InvalidValue, Lines{"no-system,no-audio,attention,title,no-border"}},
    {"bell-features", "audio,,title", Err::InvalidValue, Lines{"no-system,no-audio,attention,title,no-border"}},
    {"bell-features", "no-", Err::InvalidValue, Lines{"no-system,no-audio,attention,title,no-border"}},
    {"bell-features", "no- audio", Err::InvalidValue, Lines{"no-system,no-audio,attention,title,no-border"}},
    {"bell-features", "Audio", Err::InvalidValue, Lines{"no-system,no-audio,attention,title,no-border"}},
    {"bell-features", kAbsent, Err::ValueRequired, std::nullopt},
    {"app-notifications", "true", Err::None, Lines{"clipboard-copy,config-reload"}},
    // texts
    {"title", "", Err::None, Lines{}},
    {"title", kAbsent, Err::ValueRequired, Lines{}},
    {"title", "\"quoted\"", Err::None, Lines{"\"quoted\""}},
    {"term", "", Err::None, Lines{"xterm-halvane"}},
    {"term", kAbsent, Err::ValueRequired, Lines{"xterm-halvane"}},
    {"gtk-quick-terminal-namespace", "", Err::None, Lines{"halvane-quick-terminal"}},
    {"enquiry-response", "a\\nb", Err::None, Lines{"a\\nb"}},
    // the link list
    {"link", "", Err::None, Lines{}},
    {"link", "x", Err::NotImplemented, std::nullopt},
    {"link", kAbsent, Err::NotImplemented, std::nullopt},
    // own parsers receive the absent value
    {"palette", kAbsent, Err::ValueRequired, Lines{}},
    {"background-blur", kAbsent, Err::None, Lines{"true"}},
    {"window-decoration", kAbsent, Err::None, Lines{"auto"}},
    {"background-image", kAbsent, Err::None, Lines{}},
};

TEST(ParseIntoField, Cases) {
  for (const Case& c : kCases) {
    // Names the row in a failure message, since the checks below are shared by the whole table. An
    // absent value prints as "<absent>".
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    // Made anew for each row, so the order of the rows does not matter.
    Config config;
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(parse_into_field(config, c.key, value_of(c.value)), c.err);
    if (c.after) {
      EXPECT_EQ(format_field(config, c.key), *c.after);
    }
  }
}

// Sets a value other than the default before the bad one. The table cannot tell "kept" from "reset
// to default", because its rows start from defaults.
TEST(ParseIntoField, FailedValueKeepsThePreviousOne) {
  Config c;
  ASSERT_EQ(parse_into_field(c, "cursor-style", "bar"), Err::None);
  EXPECT_EQ(parse_into_field(c, "cursor-style", "blok"), Err::InvalidValue);
  EXPECT_EQ(c.cursor_style, CursorStyle::bar);
  // The same rule for an optional member: "x" fails and -5 stays.
  ASSERT_EQ(parse_into_field(c, "window-position-y", "-5"), Err::None);
  EXPECT_EQ(parse_into_field(c, "window-position-y", "x"), Err::InvalidValue);
  EXPECT_EQ(c.window_position_y, std::optional<int16_t>(-5));
  // An empty value is no failure: it succeeds and unsets the optional, so the -5 is gone.
  EXPECT_EQ(parse_into_field(c, "window-position-y", ""), Err::None);
  EXPECT_FALSE(c.window_position_y);
}

// The first value clears the flags. The second starts again from the default, where the italic and
// bold-italic flags are on, and takes bold away, which leaves 0x06. Had it built on the current
// value, the result would be 0.
TEST(ParseIntoField, FlagsBuildOnTheStartingValueNotTheCurrentOne) {
  Config c;
  ASSERT_EQ(parse_into_field(c, "font-synthetic-style", "false"), Err::None);
  ASSERT_EQ(parse_into_field(c, "font-synthetic-style", "no-bold"), Err::None);
  EXPECT_EQ(c.font_synthetic_style.bits, 0x06);
}

TEST(ParseIntoField, ListsResetAndGrow) {
  Config c;
  // An absent value is an error for a list, while the empty value further down is the way to clear
  // it.
  EXPECT_EQ(parse_into_field(c, "font-family", Value()), Err::ValueRequired);
  // Values are appended in the order given, so the second does not replace the first.
  ASSERT_EQ(parse_into_field(c, "font-family", "A"), Err::None);
  ASSERT_EQ(parse_into_field(c, "font-family", "B"), Err::None);
  EXPECT_EQ(c.font_family.list, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(parse_into_field(c, "font-family", ""), Err::None);
  EXPECT_TRUE(c.font_family.list.empty());
}

// The result is a suffix for an error message: it brings its own leading comma, and is empty when
// there is nothing to list, so it can be appended without a test.
TEST(FormatValues, EnumerationsListTheirValues) {
  EXPECT_EQ(format_values("cursor-style"), ", valid values are: bar, block, underline, block_hollow");
  EXPECT_EQ(format_values("window-decoration"), ", valid values are: auto, client, server, none");
  // Empty although the key accepts words such as "true", so an empty result does not mean that the
  // key takes free text.
  EXPECT_EQ(format_values("macos-option-as-alt"), "");
  EXPECT_EQ(format_values("font-thicken"), "");
  // Unknown and internal names also give an empty text rather than an error.
  EXPECT_EQ(format_values("no-such-key"), "");
  EXPECT_EQ(format_values("_diagnostics"), "");
  // Counts the keys in the table that list their values. Adding or removing such a key, or
  // changing whether a key lists them, changes the total and calls for a new number below.
  size_t listed = 0;
  for (const auto& info : key_table()) listed += format_values(info.key).empty() ? 0 : 1;
  EXPECT_EQ(listed, 49u);
}

}  // namespace
}  // namespace halvane::config
