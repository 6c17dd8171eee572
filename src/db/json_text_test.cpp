/*
 * Checks the string writer, the lazy decoder and the member lookup mostly by comparing them with
 * nlohmann::json on the same input, so that library sets the expected answer. The decoder is read
 * three ways, through the iterator, as a stream and block by block, and the bytes must agree. The
 * lookup cases pair a text with a status and cover duplicates, broken escapes, NUL bytes and
 * nesting limits.
 */
#include "db/json_text.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace kavel {
namespace {

using Status = MemberLookup::Status;

TEST(JsonTextTest, WritesStringsAsTheJsonWriterDoes) {
  // The sample with a NUL is given its length, as a plain literal would end at that byte.
  const std::string samples[] = {
      "", "plain", "qu\"ote \\ back/slash", "ctl \b\f\n\r\t \x01\x1f\x7f", "Shöp ✓ 𝄞", std::string("nul\0x", 5),
  };
  for (const auto& s : samples) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(out, nlohmann::json(s).dump()) << s;
  }
  std::string out;
  EXPECT_THROW(append_json_string(out, "bad \xff"), nlohmann::json::type_error);
  out.clear();
  append_json_string(out, "bad \xff", InvalidUtf8::replace);
  // The single byte 0xFF becomes U+FFFD, which takes three bytes in UTF-8.
  EXPECT_EQ(out, "\"bad \xEF\xBF\xBD\"");
}

TEST(JsonTextTest, StringViewDecodesAsItIsRead) {
  const std::string texts[] = {"", "abc", R"(a\"b\\c\/d\b\f\n\r\t)", R"(\u0041\u00e9\u20ac\ud834\udd1e)", "raw ✓",
                               R"({\"format\": \"x\"})"};
  for (const auto& t : texts) {
    // The parser needs a whole JSON string, while the view takes only what lies between the
    // quotes.
    const std::string quoted = "\"" + t + "\"";
    EXPECT_EQ(JsonStringView(t).decoded(), nlohmann::json::parse(quoted).get<std::string>()) << t;
  }
}

// Read as a stream, a block at a time, the bytes are those of the iterator,
// also where an escape or a long plain run meets the end of a block.
TEST(JsonTextTest, StringBufferGivesTheDecodedBytesBlockByBlock) {
  std::string escaped;
  // The first filler leaves three bytes of a 65,536-byte block, one too few for the four-byte
  // character after it. The pieces join into one string, so where later ones meet a block's end
  // depends on those before; the last filler alone outgrows three blocks.
  for (size_t filler : {size_t{65'533}, size_t{65'534}, size_t{65'535}, size_t{200'000}}) {
    escaped += std::string(filler, 'p');
    escaped += R"(\ud834\udd1e\u20ac\n\"\\)";
  }
  for (const std::string& t : {std::string(), std::string("abc"), escaped}) {
    JsonStringBuffer buffer{JsonStringView(t)};
    std::istream stream(&buffer);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string read((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, JsonStringView(t).decoded()) << t.size();
    // Block by block, none larger than the buffer: an escape that does not
    // fit waits for the next block.
    JsonStringBuffer blocks{JsonStringView(t)};
    std::string joined;
    for (std::string_view block = blocks.next_block(); !block.empty(); block = blocks.next_block()) {
      EXPECT_LE(block.size(), 64u * 1024);
      joined += block;
    }
    EXPECT_EQ(joined, read);
  }
}

TEST(JsonTextTest, FindsAStringMemberAsTheJsonReaderReadsTheText) {
  struct Case {
    std::string text;
    Status status;
    std::string value;  // decoded, when found
  };
  // The raw literals leave escapes for the scanner to read. In the second case the inner "json"
  // must not match, because only members of the outermost object count.
  const Case cases[] = {
      {R"({"json":"a\nb"})", Status::found, "a\nb"},
      {R"( { "x" : [1, {"json": 2}], "json" : "" } )", Status::found, ""},
      {R"({"json":"first","json":"last"})", Status::found, "last"},
      {R"({"j\u0073on":"escaped key"})", Status::found, "escaped key"},
      {R"({"json":5})", Status::not_string, ""},
      {R"({"json":null})", Status::not_string, ""},
      {R"({"other":"x"})", Status::missing, ""},
      {"{}", Status::missing, ""},
      {"[1,2]", Status::not_object, ""},
      {R"("json")", Status::not_object, ""},
      {"", Status::invalid, ""},
      {"{", Status::invalid, ""},
      {R"({"json":"x"} tail)", Status::invalid, ""},
      {R"({"json":"x",})", Status::invalid, ""},
      {R"({"json":"a)", Status::invalid, ""},
      {R"({"json":"a\x"})", Status::invalid, ""},
      {R"({"json":"\ud800"})", Status::invalid, ""},
      {R"({"json":"\udc00"})", Status::invalid, ""},
      {R"({"json":"\u12G4"})", Status::invalid, ""},
      {"{\"json\":\"tab\there\"}", Status::invalid, ""},
      {"{\"json\":\"bad \xff\"}", Status::invalid, ""},
      {R"({"json":"x","y":[1,}})", Status::invalid, ""},
      {R"({"json":"x","y":tru})", Status::invalid, ""},
      {R"({"json":"x","y":[}})", Status::invalid, ""},
  };
  for (const auto& c : cases) {
    const MemberLookup found = find_string_member(c.text, "json", 64);
    EXPECT_EQ(found.status, c.status) << c.text;
    // Guards the table itself too: a text may be called invalid exactly when the library refuses
    // it.
    EXPECT_EQ(found.status != Status::invalid, nlohmann::json::accept(c.text)) << c.text;
    if (c.status == Status::found) {
      EXPECT_EQ(found.value.decoded(), c.value) << c.text;
    }
  }
}

TEST(JsonTextTest, ANulByteIsNeverJson) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a const char* conversion would cut the text there.
  for (const std::string& text : {"{\"json\":\"x\",\"y\":1\0}"s, "5\0x"s, "{\"json\":\"x\",\"y\":[1,\0]}"s}) {
    EXPECT_EQ(find_string_member(text, "json", 64).status, Status::invalid) << text;
  }
}

TEST(JsonTextTest, NestingBeyondTheLimitIsInvalid) {
  const std::string deep = R"({"json":"x","y":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The outer object counts as one level, so the 512th bracket already goes over: 1 + 512 > 512.
  EXPECT_EQ(find_string_member(deep, "json", 512).status, Status::invalid);
  const std::string shallow = R"({"json":"x","y":[[[]]]})";
  // Three arrays inside the object make four levels, so a limit of 4 is just enough and 3 is not.
  EXPECT_EQ(find_string_member(shallow, "json", 4).status, Status::found);
  EXPECT_EQ(find_string_member(shallow, "json", 3).status, Status::invalid);
}

}  // namespace
}  // namespace kavel
