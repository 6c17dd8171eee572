/*
 * Checks validation, lossy decoding and encoding against literal byte strings, chosen at the edges
 * of what UTF-8 allows.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

struct Case {
  std::string input;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidityAndLossyDecoding) {
  const std::string R = "\xEF\xBF\xBD";
  // The number of replacements shows where a sequence was given up. In ED A0 80 the A0 is already
  // out of range, so each byte is replaced alone; in E6 97 the 97 was accepted, so both share one.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                    // overlong slash
      {"\xED\xA0\x80", false, R + R + R},            // surrogate
      {"\xE6\x97", false, R},                        // truncated at the end
      {"\xE6\x97x", false, R + "x"},                 // truncated before ascii
      {"\xF4\x90\x80\x80", false, R + R + R + R},    // above U+10FFFF
      {"\xF0\x9F\x98", false, R},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
    EXPECT_EQ(utf8_lossy(c.input), c.lossy) << c.input;
  }
}

TEST(Utf8, EncodesEachLengthAtItsBounds) {
  // Both sides of each change of length: 0x7F takes one byte and 0x80 two, 0x7FF two and 0x800
  // three, 0xFFFF three and 0x10000 four.
  const std::pair<char32_t, std::string> cases[] = {
      {0x41, "A"},          {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [code, bytes] : cases) {
    // Starts non-empty to show that the text already there is kept.
    std::string out = "x";
    append_utf8(out, code);
    EXPECT_EQ(out, "x" + bytes) << static_cast<uint32_t>(code);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace kavel
