/*
 * Checks the bounded JSON parsers on both sides of the depth limit, on syntax errors and on NUL
 * bytes, along with the error texts they give.
 */
#include "common/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel {
namespace {

// nested(3) gives "[[[]]]".
std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ParseJsonBounded, AcceptsNestingUpToTheLimit) {
  std::string error;
  const auto value = parse_json_bounded(nested(kMaxJsonDepth), &error);
  EXPECT_FALSE(value.is_discarded()) << error;
  EXPECT_TRUE(parse_json_bounded(R"({"a":{"b":[1,{"c":null}]}})").is_object());
  EXPECT_TRUE(parse_json_bounded("null").is_null());
}

TEST(ParseJsonBounded, RefusesDeeperNestingAsTheReadersError) {
  // The last text never closes its brackets, yet the depth is what gets reported: the parse stops
  // at bracket 513, before the end of the text is reached.
  for (const std::string& text :
       {nested(kMaxJsonDepth + 1), nested(100000), std::string(100000, '[')}) {
    std::string error;
    EXPECT_TRUE(parse_json_bounded(text, &error).is_discarded());
    EXPECT_EQ(error, "nesting deeper than 512 levels");
    EXPECT_TRUE(parse_ordered_json_bounded(text).is_discarded());
  }
  std::string objects;
  // Objects must count towards the depth just as arrays do.
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  EXPECT_TRUE(parse_json_bounded(objects).is_discarded());
}

TEST(ParseJsonBounded, SyntaxErrorsNameThePlaceWithoutTheLibraryTag) {
  std::string error;
  EXPECT_TRUE(parse_json_bounded("{\"a\": }", &error).is_discarded());
  // Column 7 is the closing brace, found where a value was due; columns count from 1.
  EXPECT_NE(error.find("line 1, column 7"), std::string::npos) << error;
  EXPECT_FALSE(error.starts_with("[json.exception")) << error;
  EXPECT_TRUE(parse_json_bounded("").is_discarded());
}

// The explicit lengths keep the NUL in the strings; built from the literal alone, they would end
// before it.
TEST(ParseJsonBounded, RefusesTextAfterANulByte) {
  // The reader alone stops at the NUL and accepts the value before it.
  for (const std::string& text : {std::string("\"a\"\0{garbage", 12), std::string("[1,\n2]\0", 7)}) {
    std::string error;
    EXPECT_TRUE(parse_json_bounded(text, &error).is_discarded()) << text;
    EXPECT_TRUE(parse_ordered_json_bounded(text).is_discarded()) << text;
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
  }
  std::string error;
  (void)parse_json_bounded(std::string("[1,\n2]\0", 7), &error);
  EXPECT_NE(error.find("line 2, column 3"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavel
