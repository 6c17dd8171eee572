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

}  // namespace
}  // namespace kavel
