/*
 * Checks the SGR decoding from both ends: text sent through a whole stream and compared as
 * recorded lines, and parameter lists given straight to sgr::Parser. The direct tests look at the
 * parser itself: where `index` stands after a read, and how much of the list the two spans of an
 * unknown attribute cover.
 */
#include "vt/sgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/stream.h"
#include "vt/testing/action_recorder.h"

namespace halvane::vt {
namespace {

using testing::Recorder;
using Lines = std::vector<std::string>;

// The attributes of one SGR sequence, through the whole stream.
Lines attributes(std::string_view params) {
  Lines lines;
  Stream<Recorder> stream(Recorder{&lines});
  const std::string input = "\x1b[" + std::string(params) + "m";
  stream.next_bytes({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  // Cuts the action's name off without looking at it, so the input must yield set_attribute lines
  // and nothing else; substr throws on a line shorter than the prefix.
  for (auto& line : lines) line = line.substr(std::string("set_attribute ").size());
  return lines;
}

TEST(VtSgr, Attributes) {
  struct Case {
    const char* params;
    Lines expected;
  };
  // After a refused semicolon form the numbers behind the first are read again, so 38;3;1 goes on
  // with italic and bold; a refused colon group is passed whole, so 4:1:2;1 goes on with bold.
  // Values over 255 keep their low 8 bits: 300 becomes 44.
  const Case cases[] = {
      {"", {"unset"}},
      {"0", {"unset"}},
      {"1;;3", {"bold", "unset", "italic"}},
      {"2;5;6;7;8;9", {"faint", "blink", "blink", "inverse", "invisible", "strikethrough"}},
      {"22;23;25;27;28;29;39;49;53;55;59",
       {"reset_bold", "reset_italic", "reset_blink", "reset_inverse", "reset_invisible", "reset_strikethrough",
        "reset_fg", "reset_bg", "overline", "reset_overline", "reset_underline_color"}},
      {"4", {"underline 1"}},
      {"4:3", {"underline 3"}},
      {"4:", {"unknown { 4 }"}},
      {"4:0", {"underline 0"}},
      {"4:6", {"underline 1"}},
      {"21;24", {"underline 2", "underline 0"}},
      {"4:1:2;1", {"unknown { 4, 1, 2, 1 }", "bold"}},
      {"31;47;97;100", {"8_fg 1", "8_bg 7", "8_bright_fg 15", "8_bright_bg 8"}},
      {"108", {"unknown { 108 }"}},
      {"26;1", {"unknown { 26, 1 }", "bold"}},
      {"38;5;196", {"256_fg 196"}},
      {"38:5:196", {"256_fg 196"}},
      {"38:5;196", {"256_fg 196"}},
      {"48;5;256", {"256_bg 0"}},
      {"38;5", {"unknown { 38, 5 }", "blink"}},
      {"38;2;10;20;30", {"direct_color_fg 10,20,30"}},
      {"38:2:10:20:30", {"direct_color_fg 10,20,30"}},
      {"38:2::10:20:30", {"direct_color_fg 10,20,30"}},
      {"38:2:1:10:20:30", {"direct_color_fg 10,20,30"}},
      {"48;2;300;0;0", {"direct_color_bg 44,0,0"}},
      {"58:2::255:0:0", {"underline_color 255,0,0"}},
      {"58;5;9", {"256_underline_color 9"}},
      {"38:2:1:2:3:4:5", {"unknown { 38, 2, 1, 2, 3, 4, 5 }"}},
      {"38;2;1;2", {"unknown { 38, 2, 1, 2 }", "faint", "bold", "faint"}},
      {"38;3;1", {"unknown { 38, 3, 1 }", "italic", "bold"}},
      {"1:2;3", {"unknown { 1, 2 }", "italic"}},
      {"0:5", {"unknown { 0, 5 }"}},
  };
  for (const Case& c : cases) EXPECT_EQ(attributes(c.params), c.expected) << c.params;
}

// The inline reader of the frequent forms gives what the full reader gives,
// and leaves the same parameters after it, or leaves the form to it: every
// number alone, before another attribute, before a colon and with colour
// parameters after it.
TEST(VtSgr, CommonFormsReadAsTheFullReaderReadsThem) {
  // Counts the lists that the inline reader took: 26 numbers in five lists each and 4 colour
  // lists, 134 in all. The check at the end keeps the test from passing with nothing compared.
  int taken = 0;
  for (uint16_t v = 0; v <= 300; ++v) {
    const std::vector<std::vector<uint16_t>> lists = {{v}, {v, 1}, {v, 5, 200}, {v, 2, 1, 2, 3}, {v, 2, 1}};
    for (const auto& list : lists) {
      for (const bool colon : {false, true}) {
        SCOPED_TRACE(std::to_string(v) + " of " + std::to_string(list.size()) + (colon ? " with a colon" : ""));
        vt::ParamsSep sep;
        // Bit 0 stands for a colon after the first parameter.
        if (colon) sep.mask = 1;
        sgr::Parser common(list, sep), full(list, sep);
        terminal::sgr::Attribute a, b;
        if (!common.next_common(a)) {
          // A refusal must leave `index` alone, since next() starts from it.
          EXPECT_EQ(common.index, 0u);
          continue;
        }
        ++taken;
        ASSERT_TRUE(full.next(b));
        EXPECT_EQ(a.tag, b.tag);
        EXPECT_EQ(a.underline, b.underline);
        EXPECT_EQ(a.index, b.index);
        EXPECT_EQ(a.rgb, b.rgb);
        EXPECT_EQ(common.index, full.index);
      }
    }
  }
  EXPECT_GT(taken, 100);
}

TEST(VtSgr, UnknownCarriesTheWholeList) {
  const uint16_t params[] = {1, 26, 3};
  sgr::Parser parser(params, {});
  ASSERT_EQ(parser.next()->tag, terminal::sgr::Attribute::Tag::bold);
  const auto unknown = parser.next();
  ASSERT_EQ(unknown->tag, terminal::sgr::Attribute::Tag::unknown);
  EXPECT_EQ(unknown->full.size(), 3u);
  // The 26 and the 3 after it; the 3 is still read as italic by the next call.
  EXPECT_EQ(unknown->partial.size(), 2u);
  EXPECT_EQ(parser.next()->tag, terminal::sgr::Attribute::Tag::italic);
  EXPECT_FALSE(parser.next().has_value());
}

}  // namespace
}  // namespace halvane::vt
