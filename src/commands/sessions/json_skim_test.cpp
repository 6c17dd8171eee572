/*
 * Compares the skim with the nlohmann parser on valid and broken texts, then checks which members
 * are reported and how they are decoded.
 */
#include "commands/sessions/json_skim.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kavel::sessions {
namespace {

// The skim must accept exactly what the full parser accepts.
TEST(SkimJson, AgreesWithTheFullParser) {
  // The broken texts cover numbers, commas, escapes, lone surrogates and unbalanced brackets;
  // 1e400 is well formed but overflows a double.
  const char* texts[] = {
      R"({"a":"b"})", R"(  {"a" : "b" , "c":[1,2,{"d":"e"}]}  )", "[]", "{}", "\"x\"", "12",
      "-0.5e+3", "true", "null", R"({"k":"\u00e9\ud83d\ude00 \\ \/ \b\f\n\r\t"})",
      R"({"k":"\u0000"})", "1e400", "123456789012345678901234567890", "-", "01", "1.", ".5",
      "1e", "+1", "[1,]", "{\"a\":1,}", "{\"a\"}", "{\"a\":}", "{a:1}", "[1 2]", "", "   ",
      "\"unterminated", "\"tab\there\"", R"("\x")", R"("\u12")", R"("\ud83d")", R"("\ude00")",
      R"("\ud83d\u0041")", "tru", "nul", "[[[[]]]]", "[[[]]", "{\"a\":1}}", "{\"a\":1} x",
      "[\"a\",{\"b\":[true,false,null]}]", "\"\xc3\xa9\"",
  };
  for (const char* text : texts) {
    // With exceptions off, a refused text comes back as a discarded value.
    const bool full = !nlohmann::json::parse(text, nullptr, false).is_discarded();
    EXPECT_EQ(skim_json(text, [](const std::string&, const std::string&) {}), full) << text;
  }
}

TEST(SkimJson, GivesTopLevelTextMembersDecoded) {
  // The nested "sessionId" and the text inside "list" must stay out, the number "n" is passed
  // over, and an empty text still counts as a member.
  std::vector<std::pair<std::string, std::string>> seen;
  const bool ok = skim_json(
      R"({"sessionId":"s\u00e9","n":1,"inner":{"sessionId":"no"},"list":["no"],"time\"stamp":"2024\n","e":""})",
      [&](const std::string& key, const std::string& value) { seen.emplace_back(key, value); });
  EXPECT_TRUE(ok);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"sessionId", "s\u00e9"}, {"time\"stamp", "2024\n"}, {"e", ""}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kavel::sessions
