/*
 * Holds the block-wise JSON reader to nlohmann's as the reference: both read the same text, their
 * handler calls are logged as lines, and the logs and verdicts must match. The text is also handed
 * over in small blocks, so that tokens are split where the reader has to fetch more input. Fixed
 * texts, random mixes of tokens and a document with single bytes changed all go through that one
 * comparison. A handler that stops early is checked on its own.
 */
#include "db/json_sax_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace kavel {
namespace {

using json = nlohmann::json;

// Every call as a line of text, so that two readers can be compared.
class Recorder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return log("null"); }
  bool boolean(bool v) override { return log(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return log("i " + std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return log("u " + std::to_string(v)); }
  bool number_float(number_float_t v, const string_t&) override { return log("f " + json(v).dump()); }
  // json(v).dump() quotes and escapes the value, so a line feed inside a string cannot pass for
  // the end of an event.
  bool string(string_t& v) override { return log("s " + json(v).dump()); }
  bool binary(binary_t&) override { return log("binary"); }
  bool start_object(std::size_t) override { return log("{"); }
  bool key(string_t& v) override { return log("k " + json(v).dump()); }
  bool end_object() override { return log("}"); }
  bool start_array(std::size_t) override { return log("["); }
  bool end_array() override { return log("]"); }
  // Only nlohmann's reader reports a fault this way. The line added is six bytes long, which is
  // what expect_agreement cuts off before comparing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    events += "error\n";
    return false;
  }

  std::string events;
  int calls_left = -1;  // answers false once this reaches 0

 private:
  bool log(const std::string& event) {
    events += event + "\n";
    // With calls_left at 3 the count goes to 2, 1 and 0, so the third call answers false; its
    // event is already logged by then.
    return calls_left < 0 || --calls_left > 0;
  }
};

// The text in blocks of `size` bytes, so that every token meets a block end.
class SmallBlocks : public JsonBlocks {
 public:
  SmallBlocks(std::string_view text, size_t size) : text_(text), size_(size) {}
  std::string_view next_block() override {
    // substr clips to what remains, so the last block may be shorter and the one after it is
    // empty, which marks the end.
    const std::string_view block = text_.substr(0, size_);
    text_.remove_prefix(block.size());
    return block;
  }

 private:
  std::string_view text_;
  size_t size_;
};

// Ours and nlohmann's on the same text: the same calls, and accepted alike.
void expect_agreement(const std::string& text) {
  Recorder theirs;
  const bool accepted = json::sax_parse(text, &theirs);
  // The last size gives the whole text as one block.
  for (size_t size : {size_t{1}, size_t{3}, text.size() + 1}) {
    Recorder ours;
    SmallBlocks blocks(text, size);
    const JsonSaxOutcome outcome = read_json_sax(blocks, ours);
    ASSERT_EQ(outcome == JsonSaxOutcome::read, accepted) << "[" << text << "] in blocks of " << size;
    if (accepted) {
      ASSERT_EQ(ours.events, theirs.events) << text;
    } else {
      // Up to its fault, nlohmann's reader made the same calls.
      ASSERT_EQ(ours.events, theirs.events.substr(0, theirs.events.size() - 6)) << text;
    }
  }
}

TEST(JsonSaxReader, AcceptsAndRefusesWhatNlohmannsReaderDoes) {
  const char* texts[] = {
      "{}", "[]", " \t\r\n{ \"a\" : [ 1 , -2 , 3.5e2 , true , false , null , \"x\" ] } \n", "\"only\"", "0", "-0",
      "-0.0", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1e308", "1e309", "-1e309", "1e-400", "1E+2", "0.5", "123456789012345678901234567890",
      R"("\u0041\u00e9\u20ac\ud834\udd1e\u0000\"\\\/\b\f\n\r\t")", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "\xEF\xBB\xBF{}", "{}\0trailing",
      // refused
      "", " ", "{", "}", "[1,]", "{,}", "{\"a\"}", "{\"a\":}", "{\"a\" 1}", "{1:2}", "[1 2]", "01", "1.", ".5", "1e",
      "1e+", "+1", "-", "--1", "0x10", "tru", "nul", "True", "[nan]", "\"\\x\"", "\"\\u12\"", "\"\\ud834\"",
      "\"\\ud834\\u0041\"", "\"\\udd1e\"", "\"a\nb\"", "\"\x01\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"",
      "\"\xF4\x90\x80\x80\"", "\"unclosed", "{} {}", "[] x", "\xEF\xBB{}", "\xEF{}", "{\"a\":1}}", "[[]]]", "/**/1",
  };
  for (const char* t : texts) expect_agreement(t);
  // A std::string made from a bare literal ends at its first zero byte, so the lengths are given
  // here. After {} the zero byte counts as the end and the x is not looked at; inside an array or
  // a string it is refused.
  expect_agreement(std::string("{}\0x", 4));
  expect_agreement(std::string("[\0]", 3));
  expect_agreement(std::string("\"a\0b\"", 5));
}

TEST(JsonSaxReader, AgreesOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":", " ", "\n", "\"", "\"k\"", "\"v\\n\"", "\\u00e9", "\\ud83d", "\\ude00", "1", "-",
      "0", ".", "e", "+", "25", "true", "false", "null", "\xC3\xA9", "\xC3", "\x80", "\t", "\\", "x"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    expect_agreement(text);
  }
  // Well-formed documents with their bytes changed one at a time.
  const std::string document =
      R"({"tables": {"notes": [{"id": 1, "body": "a \"quoted\" \u00e9 line\n", "x": [1.5, -3, null]}], "e": []},)"
      R"( "version": 1})";
  for (size_t i = 0; i < document.size(); ++i) {
    for (const char c : {' ', '"', '}', ']', ',', '\\', '1', 'a', '\0'}) {
      std::string changed = document;
      changed[i] = c;
      expect_agreement(changed);
    }
  }
}

TEST(JsonSaxReader, StopsWhenTheHandlerSaysSo) {
  Recorder sax;
  sax.calls_left = 3;
  JsonWholeText text(R"([1, 2, 3, 4])");
  EXPECT_EQ(read_json_sax(text, sax), JsonSaxOutcome::stopped);
  // The call that answered false is logged too, while 3 and 4 never reach the handler.
  EXPECT_EQ(sax.events, "[\nu 1\nu 2\n");
}

}  // namespace
}  // namespace kavel
