// Value types: good and bad texts per type, through the key that holds them.
#include <gtest/gtest.h>

#include "config/config.h"

namespace halvane::config {
namespace {

// Marks a row whose key has no value at all. Cases compares the pointer, not the text, so a row
// has to use this name; the spelled-out literal could sit at another address and be parsed as
// ordinary text.
constexpr const char* kAbsent = "<absent>";

// A row is independent of the others, since Cases builds a new Config for it; a failing row
// therefore shows the default, or whatever was stored before the failure.
struct Case {
  const char* key;
  const char* value;
  Err err;
  // What format_field writes afterwards, checked for failing rows too. An empty list demands that
  // nothing is written, while std::nullopt leaves the check out.
  std::optional<Lines> after;
};

// Failing rows show how far a parser got: "U+E0A0,U+ZZ=X" keeps the first range and "40%," keeps
// the 40%, while a bad background leaves the default #282c34. Other rows pin down rewriting:
// "-150%" is held at "-100%", "1m1m" adds up to "2m", and a blur of "1" is written as "true"
// though "0x1" stays "0x1". "35%" and "600000000000y" have no written form here; ExactStoredValues
// checks their stored numbers.
const Case kCases[] = {
    // font style, variations, codepoint maps, metric modifiers
    {"font-style", "Default", Err::None, Lines{"Default"}},
    {"font-style", "default", Err::None, Lines{"default"}},
    {"font-style", kAbsent, Err::ValueRequired, Lines{"default"}},
    {"font-variation", "wght = 700", Err::None, Lines{"wght=700"}},
    {"font-variation", "wdth5=1", Err::InvalidValue, Lines{}},
    {"font-variation", "wght", Err::InvalidValue, Lines{}},
    {"font-variation", "wght=x", Err::InvalidValue, Lines{}},
    {"font-codepoint-map", "U+E0A0-U+E0A3 , U+E0C0=Icons", Err::None, Lines{"U+E0A0-U+E0A3=Icons", "U+E0C0=Icons"}},
    {"font-codepoint-map", "u+E0A0=X", Err::InvalidValue, Lines{}},
    {"font-codepoint-map", "U+E0A3-U+E0A0=X", Err::InvalidValue, Lines{}},
    {"font-codepoint-map", "U+E0A0,=X", Err::InvalidValue, Lines{}},
    {"font-codepoint-map", "U+E0A0-U+E0A3,=X", Err::None, Lines{"U+E0A0-U+E0A3=X"}},
    {"font-codepoint-map", "U+1FFFFF=X", Err::None, Lines{"U+1FFFFF=X"}},
    {"font-codepoint-map", "U+200000=X", Err::InvalidValue, Lines{}},
    {"font-codepoint-map", "U+E0A0,U+ZZ=X", Err::InvalidValue, Lines{"U+E0A0=X"}},
    {"font-codepoint-map", "=X", Err::None, Lines{}},
    {"font-codepoint-map", "U+E0A0", Err::InvalidValue, Lines{}},
    {"clipboard-codepoint-map", "U+2502=|", Err::None, Lines{"U+2502=|"}},
    {"clipboard-codepoint-map", "U+2502=U+7C", Err::None, Lines{"U+2502=U+007C"}},
    {"clipboard-codepoint-map", "U+2502=U+", Err::InvalidValue, Lines{}},
    {"clipboard-codepoint-map", "U+2502=\xff", Err::InvalidValue, Lines{}},
    {"adjust-cell-height", "35%", Err::None, std::nullopt},
    {"adjust-cell-height", "-2", Err::None, Lines{"-2"}},
    {"adjust-cell-height", "-150%", Err::None, Lines{"-100%"}},
    {"adjust-cell-height", "1.5", Err::InvalidFormat, Lines{}},
    {"adjust-cell-height", "10px", Err::InvalidFormat, Lines{}},
    {"adjust-cell-height", "x%", Err::InvalidFormat, Lines{}},
    {"selection-word-chars", "\\t;", Err::None, Lines{"\\u{9};"}},
    {"selection-word-chars", "\\q", Err::InvalidValue, std::nullopt},
    {"selection-word-chars", "a\xc3", Err::InvalidValue, std::nullopt},
    // colours
    {"background", "Alice Blue", Err::None, Lines{"#f0f8ff"}},
    {"background", "aliceblue", Err::None, Lines{"#f0f8ff"}},
    {"background", "AliceBlue", Err::None, Lines{"#f0f8ff"}},
    {"background", "alice  blue", Err::InvalidValue, Lines{"#282c34"}},
    {"background", "#fff", Err::None, Lines{"#ffffff"}},
    {"background", "fff", Err::None, Lines{"#ffffff"}},
    {"background", "#ffff", Err::InvalidValue, Lines{"#282c34"}},
    {"background", "#ggg", Err::InvalidCharacter, Lines{"#282c34"}},
    {"background", "  #00FF00  ", Err::None, Lines{"#00ff00"}},
    {"background", "web gray", Err::None, Lines{"#808080"}},
    {"background", "crimson", Err::None, Lines{"#dc143c"}},
    {"background", "maroon", Err::None, Lines{"#b03060"}},
    {"background", "#", Err::InvalidValue, Lines{"#282c34"}},
    {"selection-foreground", "cell-foreground", Err::None, Lines{"cell-foreground"}},
    {"selection-foreground", "Cell-Foreground", Err::InvalidValue, Lines{}},
    {"search-background", "cell-background", Err::None, Lines{"cell-background"}},
    {"bold-color", "bright", Err::None, Lines{"bright"}},
    {"bold-color", "red", Err::None, Lines{"#ff0000"}},
    {"macos-icon-screen-color", "red,,blue,", Err::None, Lines{"#ff0000,#0000ff"}},
    {"macos-icon-screen-color", ",,", Err::InvalidValue, Lines{}},
    {"macos-icon-screen-color", kAbsent, Err::ValueRequired, Lines{}},
    {"palette", "0x0f=black", Err::None, Lines{"15=#000000"}},
    {"palette", "256=red", Err::Overflow, Lines{}},
    {"palette", "=red", Err::InvalidCharacter, Lines{}},
    {"palette", "1=", Err::InvalidValue, Lines{}},
    {"palette", "red", Err::InvalidValue, Lines{}},
    {"theme", "MyTheme", Err::None, Lines{"light:\"MyTheme\",dark:\"MyTheme\""}},
    {"theme", "light:A,dark:B", Err::None, Lines{"light:\"A\",dark:\"B\""}},
    {"theme", "dark:B", Err::InvalidValue, Lines{}},
    {"theme", "light:A,dark:B,light:C", Err::None, Lines{"light:\"C\",dark:\"B\""}},
    {"theme", "light:\"x,y\",dark:B", Err::None, Lines{"light:\"x,y\",dark:\"B\""}},
    {"theme", "light=A", Err::InvalidValue, Lines{}},
    {"theme", "light:\"A", Err::UnclosedQuote, Lines{}},
    // durations
    {"undo-timeout", "1h30m", Err::None, Lines{"1h 30m"}},
    {"undo-timeout", "1h 30m", Err::None, Lines{"1h 30m"}},
    {"undo-timeout", "90s", Err::None, Lines{"1m 30s"}},
    {"undo-timeout", "1.5s", Err::InvalidValue, Lines{"5s"}},
    {"undo-timeout", "5", Err::InvalidValue, Lines{"5s"}},
    {"undo-timeout", "0", Err::None, Lines{"0"}},
    {"undo-timeout", "1s 0", Err::None, Lines{"0"}},
    {"undo-timeout", "1 s", Err::InvalidValue, Lines{"5s"}},
    {"undo-timeout", "10\xc2\xb5s", Err::None, Lines{"10\xc2\xb5s"}},
    {"undo-timeout", "10us", Err::None, Lines{"10\xc2\xb5s"}},
    {"undo-timeout", "5ms", Err::None, Lines{"5ms"}},
    {"undo-timeout", "1m1m", Err::None, Lines{"2m"}},
    {"undo-timeout", "99999999999999999999s", Err::InvalidValue, Lines{"5s"}},
    {"undo-timeout", "600000000000y", Err::None, std::nullopt},
    {"undo-timeout", "_1s", Err::InvalidValue, Lines{"5s"}},
    {"undo-timeout", kAbsent, Err::ValueRequired, Lines{"5s"}},
    {"undo-timeout", "   ", Err::ValueRequired, Lines{"5s"}},
    // commands
    {"command", "vim", Err::None, Lines{"shell:vim"}},
    {"command", "shell:vim -p", Err::None, Lines{"shell:vim -p"}},
    {"command", "Direct:ls", Err::None, Lines{"shell:Direct:ls"}},
    {"command", "   ", Err::ValueRequired, Lines{}},
    // environment, input
    {"env", "FOO", Err::ValueRequired, Lines{}},
    {"env", "=x", Err::None, Lines{"=x"}},
    {"env", " A = b ", Err::None, Lines{"A=b"}},
    {"input", "raw:a\\qb", Err::InvalidString, Lines{}},
    {"input", "raw:\\u{d800}", Err::Utf8CannotEncodeSurrogateHalf, Lines{}},
    {"input", "path:/tmp/x", Err::None, Lines{"path:/tmp/x"}},
    {"input", "hello", Err::None, Lines{"raw:hello"}},
    {"input", "raw", Err::None, Lines{"raw:"}},
    // working directory, paths
    {"working-directory", "home", Err::None, Lines{"home"}},
    {"working-directory", "\"home\"", Err::None, Lines{"home"}},
    {"working-directory", "~", Err::None, Lines{"~"}},
    {"working-directory", "inherit", Err::None, Lines{"inherit"}},
    {"working-directory", " \t", Err::ValueRequired, Lines{}},
    {"working-directory", "\"\"", Err::None, Lines{"\"\""}},
    {"working-directory", "\" a \"", Err::None, Lines{"\" a \""}},
    {"working-directory", "\"\"x\"\"", Err::None, Lines{"\"\"x\"\""}},
    {"working-directory", "\"", Err::None, Lines{"\""}},
    {"config-file", "?extra", Err::None, Lines{"?extra"}},
    {"config-file", "\"?extra\"", Err::None, Lines{"\"?extra\""}},
    {"config-file", "?", Err::None, Lines{}},
    {"config-file", kAbsent, Err::ValueRequired, Lines{}},
    {"background-image", "?\"a b.png\"", Err::None, Lines{"?a b.png"}},
    // window and mouse values
    {"mouse-scroll-multiplier", "2", Err::None, Lines{"precision:2,discrete:2"}},
    {"mouse-scroll-multiplier", "discrete:1", Err::None, Lines{"precision:1,discrete:1"}},
    {"mouse-scroll-multiplier", "precision:", Err::None, Lines{"precision:1,discrete:3"}},
    {"mouse-scroll-multiplier", "precision:x", Err::InvalidValue, Lines{"precision:1,discrete:3"}},
    {"mouse-scroll-multiplier", "speed:2", Err::InvalidValue, Lines{"precision:1,discrete:3"}},
    {"mouse-scroll-multiplier", "precision:\"1", Err::UnclosedQuote, Lines{"precision:1,discrete:3"}},
    {"background-blur", "true", Err::None, Lines{"true"}},
    {"background-blur", "20", Err::None, Lines{"20"}},
    {"background-blur", "00", Err::None, Lines{"0x0"}},
    {"background-blur", "0b1", Err::None, Lines{"0x1"}},
    {"background-blur", "0x1", Err::None, Lines{"0x1"}},
    {"background-blur", "1", Err::None, Lines{"true"}},
    {"background-blur", "256", Err::InvalidValue, Lines{"false"}},
    {"background-blur", "radius", Err::InvalidValue, Lines{"false"}},
    {"background-blur", "macos-glass-clear", Err::None, Lines{"macos-glass-clear"}},
    {"window-padding-x", "10", Err::None, Lines{"10,10"}},
    {"window-padding-x", "2,3", Err::None, Lines{"2,3"}},
    {"window-padding-x", "-1", Err::InvalidValue, Lines{"2,2"}},
    {"window-padding-x", "1,2,3", Err::InvalidValue, Lines{"2,2"}},
    {"window-decoration", "false", Err::None, Lines{"none"}},
    {"window-decoration", "client", Err::None, Lines{"client"}},
    {"window-decoration", "Client", Err::InvalidValue, Lines{"auto"}},
    {"quick-terminal-size", "40%", Err::None, Lines{"40%"}},
    {"quick-terminal-size", "40", Err::MissingUnit, Lines{}},
    {"quick-terminal-size", "40%,300px,1px", Err::TooManyArguments, Lines{}},
    {"quick-terminal-size", "-5%", Err::InvalidValue, Lines{}},
    {"quick-terminal-size", "40%,", Err::ValueRequired, Lines{"40%"}},
    {"quick-terminal-size", "800px,25%", Err::None, Lines{"800px,25%"}},
};

TEST(ValueTypes, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    Config config;
    // Builds the absent state as an empty optional; wrapping kAbsent itself would hand its text to
    // the parser.
    Value value = c.value == kAbsent ? Value() : Value(c.value);
    EXPECT_EQ(parse_into_field(config, c.key, value), c.err);
    if (c.after) {
      EXPECT_EQ(format_field(config, c.key), *c.after);
    }
  }
}

// What a value writes reads back as the same value.
TEST(ValueTypes, WrittenValuesReadBackTheSame) {
  // These are forms whose written text could be taken for something else. A path of two quotes has
  // to come back with its quotes, and the blur 0b1 has to be written as 0x1, since a plain 1 would
  // be read back and then written as "true".
  const std::pair<const char*, const char*> cases[] = {
      {"working-directory", "\"\""},       {"working-directory", "\" a \""},
      {"working-directory", "\"\"x\"\""}, {"working-directory", "/srv/x"},
      {"background-blur", "00"},           {"background-blur", "0b1"},
      {"custom-shader", "?\"\"x\"\""},     {"background-image", "?\"\"\"\""},
  };
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(std::string(key) + " = " + value);
    Config config;
    ASSERT_EQ(parse_into_field(config, key, value), Err::None);
    const Lines lines = format_field(config, key);
    // Starts from a Config of its own, so nothing left by the first parse can help the second.
    Config again;
    for (const std::string& line : lines) ASSERT_EQ(parse_into_field(again, key, line), Err::None);
    // Compares written text with written text, which also covers values spelled differently from
    // the input: "00" is written as "0x0", and that has to give "0x0" again.
    EXPECT_EQ(format_field(again, key), lines);
  }
}

// Checks the members directly rather than their written form. One Config serves all steps, as each
// sets a different key.
TEST(ValueTypes, ExactStoredValues) {
  Config c;
  ASSERT_EQ(parse_into_field(c, "adjust-cell-height", "35%"), Err::None);
  // The percentage is stored as 1 plus the fraction: 35% becomes 1 + 0.35 = 1.35. That number is
  // not exact in binary, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(c.adjust_cell_height->percent, 1.35);
  ASSERT_EQ(parse_into_field(c, "adjust-cell-width", "-100%"), Err::None);
  // 1 - 1 = 0, the lowest factor: the table shows -150% being held at -100%.
  EXPECT_EQ(c.adjust_cell_width->percent, 0.0);
  ASSERT_EQ(parse_into_field(c, "font-variation", "wght=600"), Err::None);
  // The tag is packed with its first letter in the highest byte: w, g, h, t are 0x77, 0x67, 0x68,
  // 0x74.
  EXPECT_EQ(c.font_variation.list[0].id, 0x77676874u);
  ASSERT_EQ(parse_into_field(c, "command", "direct:/usr/bin/env  bash"), Err::None);
  // Arguments are split at each single space, so the two spaces in a row leave an empty argument
  // between them.
  EXPECT_EQ(c.command->argv, (std::vector<std::string>{"/usr/bin/env", "", "bash"}));
  ASSERT_EQ(parse_into_field(c, "initial-command", "direct:"), Err::None);
  // Splitting an empty text still gives one piece, so argv holds one empty string rather than
  // nothing.
  EXPECT_EQ(c.initial_command->argv, (std::vector<std::string>{""}));
  ASSERT_EQ(parse_into_field(c, "undo-timeout", "600000000000y"), Err::None);
  // A year is 31536000000000000 ns, so the product is about 1.9e28, far beyond 64 bits, and is
  // held at the maximum. The table's twenty nines are refused instead; there the number itself is
  // already beyond 64 bits.
  EXPECT_EQ(c.undo_timeout.ns, UINT64_MAX);
  ASSERT_EQ(parse_into_field(c, "selection-word-chars", "\\t;"), Err::None);
  EXPECT_EQ(c.selection_word_chars.codepoints, (std::vector<uint32_t>{0, 9, ';'}));
}

// The third line changes the value of A, "B=" removes B, and C is added at the end, which leaves
// A=3 before C=4.
TEST(ValueTypes, EnvironmentKeepsInsertionOrder) {
  Config c;
  for (const char* line : {"A=1", "B=2", "A=3", "B=", "C=4"}) ASSERT_EQ(parse_into_field(c, "env", line), Err::None);
  EXPECT_EQ(format_field(c, "env"), (Lines{"A=3", "C=4"}));
}

TEST(ValueTypes, ColourListReplacesAndStopsAtSixtyFour) {
  Config c;
  std::string many;
  // The comma after the last red adds no piece, just as "a," splits into one, so this is exactly
  // 64 colours.
  for (int i = 0; i < 64; i++) many += "red,";
  ASSERT_EQ(parse_into_field(c, "macos-icon-screen-color", many), Err::None);
  EXPECT_EQ(c.macos_icon_screen_color->colors.size(), 64u);
  // With blue behind the last comma there are 65 pieces, one too many.
  EXPECT_EQ(parse_into_field(c, "macos-icon-screen-color", many + "blue"), Err::InvalidValue);
  ASSERT_EQ(parse_into_field(c, "macos-icon-screen-color", "blue"), Err::None);
  // Both lists must have been replaced together. The size of 1 below shows that the 64 earlier
  // reds are gone.
  EXPECT_EQ(c.macos_icon_screen_color->colors, c.macos_icon_screen_color->colors_c);
  EXPECT_EQ(c.macos_icon_screen_color->colors.size(), 1u);
}

// Both sizes are set first, so that leftovers are visible. "30px,x" stores 30px before the x
// fails, and the second size keeps the 20% of the earlier value, which gives the mixed "30px,20%".
TEST(ValueTypes, QuickTerminalKeepsThePrimaryWhenTheSecondFails) {
  Config c;
  ASSERT_EQ(parse_into_field(c, "quick-terminal-size", "10%,20%"), Err::None);
  EXPECT_EQ(parse_into_field(c, "quick-terminal-size", "30px,x"), Err::MissingUnit);
  EXPECT_EQ(format_field(c, "quick-terminal-size"), (Lines{"30px,20%"}));
}

TEST(CommaSplitter, PiecesAndErrors) {
  // Collects pieces until the splitter ends or fails. err tells the two apart, and the pieces
  // found before an error are still returned.
  auto split = [](std::string_view text, Err& err) {
    std::vector<std::string> out;
    CommaSplitter s(text);
    while (true) {
      std::optional<std::string_view> piece;
      err = s.next(piece);
      if (err != Err::None || !piece) return out;
      out.emplace_back(*piece);
    }
  };
  Err err;
  EXPECT_EQ(split("a,\"b,c\",d", err), (std::vector<std::string>{"a", "\"b,c\"", "d"}));
  EXPECT_EQ(err, Err::None);
  EXPECT_EQ(split("", err), std::vector<std::string>{});
  // A trailing comma adds no empty piece, but a leading one does: the splitter stops once its
  // index reaches the end, which after "a," is right behind the comma.
  EXPECT_EQ(split("a,", err), std::vector<std::string>{"a"});
  EXPECT_EQ(split(",a", err), (std::vector<std::string>{"", "a"}));
  split("\"abc", err);
  EXPECT_EQ(err, Err::UnclosedQuote);
  split("abc\\", err);
  EXPECT_EQ(err, Err::UnfinishedEscape);
  split("a\\qb", err);
  EXPECT_EQ(err, Err::IllegalEscape);
  split("\\u{110000}", err);
  EXPECT_EQ(err, Err::IllegalEscape);
  EXPECT_EQ(split("\\u{41},\\x4a", err), (std::vector<std::string>{"\\u{41}", "\\x4a"}));
}

TEST(QuotedValues, Decoding) {
  EXPECT_EQ(unquote("\"a\"\"b\""), std::optional<std::string>("a"));
  EXPECT_EQ(unquote("\"\\x41\\u{e9}\\n\""), std::optional<std::string>("A\xc3\xa9\n"));
  // The piece does end in a quote, but the backslash makes it part of the text, so the literal is
  // never closed.
  EXPECT_EQ(unquote("\"a\\\""), std::nullopt);
  EXPECT_EQ(unquote("\"\\q\""), std::nullopt);
  EXPECT_EQ(unquote("plain"), std::optional<std::string>("plain"));
}

TEST(StringSyntax, Parse) {
  std::string out;
  EXPECT_EQ(parse_string("\\x1b[A", out), Err::None);
  EXPECT_EQ(out, "\x1b[A");
  // In this syntax \xe9 is a codepoint and comes out as two UTF-8 bytes. In a literal read by
  // unquote it would be the single byte E9.
  EXPECT_EQ(parse_string("\\xe9", out), Err::None);
  EXPECT_EQ(out, "\xc3\xa9");
  // A surrogate half has its own error, while other bad escapes, cut short or unknown, share
  // InvalidString.
  EXPECT_EQ(parse_string("\\u{d800}", out), Err::Utf8CannotEncodeSurrogateHalf);
  EXPECT_EQ(parse_string("\\q", out), Err::InvalidString);
  EXPECT_EQ(parse_string("\\x4", out), Err::InvalidString);
}

// Units are written from the largest down and those with a count of zero are skipped:
// 86400000000001 ns is one day and 1 ns, with no hours between. A year counts 365 days.
TEST(DurationFormat, Units) {
  // Zero gives an empty text here, although undo-timeout writes "0" for it in the table above.
  EXPECT_EQ(format_duration({0}), "");
  EXPECT_EQ(format_duration({1000}), "1\xc2\xb5s");
  EXPECT_EQ(format_duration({5000000000}), "5s");
  EXPECT_EQ(format_duration({750000000}), "750ms");
  EXPECT_EQ(format_duration({90000000000}), "1m 30s");
  EXPECT_EQ(format_duration({86400000000001}), "1d 1ns");
  EXPECT_EQ(format_duration({31536000000000000}), "1y");
  EXPECT_EQ(format_duration({604800000000001}), "1w 1ns");
}

// Strings are written as lists of decimal byte values, so "/bin/sh" starts with 47 for the slash
// and 98 for b.
TEST(CommandLogForm, ShellAndDirect) {
  Command shell{Command::Tag::shell, {}, "/bin/sh"};
  EXPECT_EQ(command_log_form(shell), ".{ .shell = { 47, 98, 105, 110, 47, 115, 104 } }");
  Command direct{Command::Tag::direct, {"a", ""}, {}};
  // An empty argument still gets its own braces, so the number of arguments can be read from the
  // output.
  EXPECT_EQ(command_log_form(direct), ".{ .direct = { { 97 }, {  } } }");
}

}  // namespace
}  // namespace halvane::config
