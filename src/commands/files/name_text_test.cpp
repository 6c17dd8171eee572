/*
 * Checks that name_to_text and text_to_name undo each other for names of any bytes. One test
 * compares chosen names with their exact text, the other runs through short names exhaustively to
 * show that no two share a text.
 */
#include "commands/files/name_text.h"

#include <gtest/gtest.h>

#include <set>

#include "common/utf8.h"

namespace kavel::files {
namespace {

TEST(NameText, EveryNameComesBackFromItsTextWhichIsUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // empty: the name itself
  };
  // Each byte of an ill-formed sequence is escaped on its own: the cut sequence E6 97 becomes
  // U+10FFE6 and U+10FF97, two characters of four bytes each.
  const Case cases[] = {
      {"ASCII", "src/main.c", ""},
      {"UTF-8", "caf\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80", ""},
      {"a Latin-1 byte", "caf\xE9.txt", "caf\xF4\x8F\xBF\xA9.txt"},
      {"a lone continuation byte", "a\x80", "a\xF4\x8F\xBE\x80"},
      {"a cut sequence", "\xE6\x97", "\xF4\x8F\xBF\xA6\xF4\x8F\xBE\x97"},
      {"an overlong slash", "\xC0\xAF", "\xF4\x8F\xBF\x80\xF4\x8F\xBE\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80", "\xF4\x8F\xBF\xAD\xF4\x8F\xBE\xA0\xF4\x8F\xBE\x80"},
      // A character escapes stand for is escaped itself, byte by byte.
      {"U+10FF80", "\xF4\x8F\xBE\x80", "\xF4\x8F\xBF\xB4\xF4\x8F\xBE\x8F\xF4\x8F\xBE\xBE\xF4\x8F\xBE\x80"},
      {"U+10FF7F, below the escapes", "\xF4\x8F\xBD\xBF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = name_to_text(c.bytes);
    EXPECT_EQ(text, c.text.empty() ? c.bytes : c.text);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(text_to_name(text), c.bytes);
  }
}

TEST(NameText, NoTwoNamesShareAText) {
  // Every one- and two-byte name, and each escape's own UTF-8 form.
  std::set<std::string> texts;
  size_t names = 0;
  for (int a = 0; a < 256; ++a) {
    // -1 stands for no second byte, which gives the one-byte name.
    for (int b = -1; b < 256; ++b) {
      std::string name(1, static_cast<char>(a));
      if (b >= 0) name.push_back(static_cast<char>(b));
      ++names;
      const std::string text = name_to_text(name);
      ASSERT_EQ(text_to_name(text), name);
      texts.insert(text);
    }
  }
  for (char32_t code = 0x10FF80; code <= 0x10FFFF; ++code) {
    std::string name;
    append_utf8(name, code);
    ++names;
    ASSERT_EQ(text_to_name(name_to_text(name)), name);
    texts.insert(name_to_text(name));
  }
  // The names are all distinct, 256 * 257 + 128 = 65,920 of them, so a set of that size means no
  // text came up twice.
  EXPECT_EQ(texts.size(), names);
}

}  // namespace
}  // namespace kavel::files
