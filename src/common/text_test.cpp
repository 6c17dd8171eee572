/*
 * Pins down the line splitter and the trims with literal inputs, where the ASCII and Unicode trims
 * are run on the same texts so that their differences show side by side.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, LineFeedsAndCarriageReturns) {
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  EXPECT_EQ(split_lines("a\n"), Lines{"a"});
  // The final "c\r" loses its carriage return though no line feed follows: the splitter looks only
  // at the last byte of each line.
  EXPECT_EQ(split_lines("a\r\nb\n\nc\r"), (Lines{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("\n\n"), (Lines{"", ""}));
  EXPECT_EQ(split_lines("a\r\r\n"), Lines{"a\r"});  // only one carriage return goes
}

// One input with the result expected from each trim; the two differ only where white space outside
// ASCII stands at an end.
struct TrimCase {
  std::string input;
  std::string ascii;    // trim_ascii_space
  std::string unicode;  // trim_unicode_space
};

TEST(Trim, AsciiAndUnicodeWhiteSpace) {
  // U+00A0, U+3000 and U+2009, in two and three bytes: the ASCII trim must leave them whole, the
  // Unicode one must remove every byte of them.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", thin = "\xE2\x80\x89";
  const TrimCase cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", "", ""},
      {"  a b  ", "a b", "a b"},
      {nbsp + "x" + nbsp, nbsp + "x" + nbsp, "x"},
      {ideographic + " name " + thin, ideographic + " name " + thin, "name"},
      {" caf\xC3\xA9 ", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x80\x8B" "zero-width", "\xE2\x80\x8B" "zero-width", "\xE2\x80\x8B" "zero-width"},
      {" \xFF ", "\xFF", "\xFF"},  // a stray byte is kept, the blanks around it go
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_space(c.input), c.ascii) << c.input;
    EXPECT_EQ(trim_unicode_space(c.input), c.unicode) << c.input;
  }
}

TEST(Trim, OneEndOnly) {
  const std::string text = "\xC2\xA0 a \xE2\x80\xA8";
  EXPECT_EQ(trim_start_unicode_space(text), "a \xE2\x80\xA8");
  EXPECT_EQ(trim_end_unicode_space(text), "\xC2\xA0 a");
  // The blank that starts the first line must survive, as must the line feed between the lines.
  EXPECT_EQ(trim_end_unicode_space(" M file\n?? new\n"), " M file\n?? new");
}

TEST(Trim, UnicodeWhiteSpaceSet) {
  // Holds both ends of each range in the set (0x09 and 0x0D, 0x2000 and 0x200A) besides the single
  // characters.
  for (const char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                           0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_unicode_space(c)) << static_cast<uint32_t>(c);
  }
  // 0x08, 0x0E and 0x200B lie just outside those ranges, so a bound off by one fails here.
  for (const char32_t c : {0x08, 0x0E, 0x1F, 0x61, 0x200B, 0x180E, 0xFEFF}) {
    EXPECT_FALSE(is_unicode_space(c)) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace kavel
