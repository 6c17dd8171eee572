#include "common/json_escape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "byte_strings.h"
#include "common/event_sink.h"

namespace kavel {
namespace {

// The bytes an escaped text stands for, read back by the escapes JSON has;
// nullopt where the text holds what no JSON string may (a raw control byte,
// a bare quote, an unknown escape).
std::optional<std::string> unescape(std::string_view escaped) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    if (c < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (i + 4 >= escaped.size() || escaped.substr(i + 1, 2) != "00") return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(escaped.substr(i + 3, 2)), nullptr, 16));
        i += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    out += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
    out += "0123456789abcdef"[c & 0xF];
    out += ' ';
  }
  return out;
}

// Every byte string, alone and between other text: its escapes stand for
// exactly its bytes and hold no raw control byte or bare quote; a valid
// UTF-8 one is written byte for byte as the JSON writer writes it, and reads
// back as itself.
TEST(JsonEscape, EveryByteStringReadsBackAsItsBytesAndValidTextAsTheJsonWriterWritesIt) {
  size_t valid = 0;
  for (const std::string& bytes : dovrin_test::byte_strings()) {
    for (const std::string& s : {bytes, "a" + bytes + "z"}) {
      std::string escaped;
      append_json_escaped(escaped, s);
      ASSERT_EQ(unescape(escaped), s) << hex(s);
      if (!dovrin_test::valid_utf8(s)) continue;
      ++valid;
      const std::string quoted = '"' + escaped + '"';
      ASSERT_EQ(quoted, nlohmann::json(s).dump()) << hex(s);
      ASSERT_EQ(nlohmann::json::parse(quoted).get<std::string>(), s) << hex(s);
    }
  }
  EXPECT_GT(valid, 10'000u);  // the valid ones are many, not a few
}

// A batch of output lines is one JSON element whose "lines" reads back as
// the lines joined by line feeds, whatever valid text each holds.
TEST(JsonEscape, AnOutputBatchReadsBackAsItsLines) {
  std::vector<std::string> lines;
  for (const std::string& s : dovrin_test::byte_strings())
    if (dovrin_test::valid_utf8(s) && s.find('\n') == std::string::npos) lines.push_back(s);
  std::string element, joined = lines.front();
  open_output_element(element, 7, "stderr", 41, lines.front());
  for (size_t i = 1; i < lines.size(); ++i) {
    add_output_line(element, lines[i]);
    joined += "\n" + lines[i];
  }
  close_output_element(element);
  const nlohmann::json read = nlohmann::json::parse(element);
  EXPECT_TRUE(read["lines"] == joined) << "the lines read back differ";
  EXPECT_EQ(read["first"], 41);
  EXPECT_EQ(read["stream"], "stderr");
}

}  // namespace
}  // namespace kavel
