/*
 * Checks colour parsing against a table of accepted and refused texts, the single-channel
 * functions on their own, and the X11 name table that lookup depends on. The first test runs
 * everything through RGB::parse, so it also covers the order in which the forms are tried. The
 * last one walks the real table, checks the layout that lookup takes for granted, and sends each
 * name back through RGB::parse. The tests share no changing state and can run in any order.
 */
#include "vt/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "vt/x11_colors.h"

namespace halvane::vt {
namespace {

TEST(ColorSpec, EveryForm) {
  const std::optional<RGB> invalid;
  // Expected values are cut, not rounded: 0.25 * 255 is 63.75 and gives 63, and 0.5 gives 127.
  const std::pair<std::string, std::optional<RGB>> cases[] = {
      // #rgb to #rrrrggggbbbb
      {"#fff", RGB{255, 255, 255}},
      {"#ffffff", RGB{255, 255, 255}},
      {"#fffffffff", RGB{255, 255, 255}},
      {"#ffffffffffff", RGB{255, 255, 255}},
      {"#ccc", RGB{204, 204, 204}},
      {"#1a2B3c", RGB{0x1a, 0x2b, 0x3c}},
      {"#800800800", RGB{127, 127, 127}},
      {"#80008000ffff", RGB{127, 127, 255}},
      {"#12", invalid},
      {"#1234567", invalid},
      {"#ggg", invalid},
      {"#", invalid},
      {" #fff", invalid},
      // rgb: with 1 to 4 hex digits per channel
      {"rgb:f/80/800", RGB{255, 128, 127}},
      {"rgb:ffff/0/0", RGB{255, 0, 0}},
      {"rgb:8/8000/ff", RGB{136, 127, 255}},
      {"rgb:12345/0/0", invalid},
      {"rgb://", invalid},
      {"rgb:1//3xx", invalid},
      {"rgb:1/2/3/4", invalid},
      {"rgb:1/2", invalid},
      {"rgb:1-2-3xx", invalid},
      {"RGB:1/2/3", invalid},
      {"rgb;1/2/3", invalid},
      // rgbi: intensities from 0 to 1
      {"rgbi:0.5/1/0", RGB{127, 255, 0}},
      {"rgbi:1e0/.5/+0", RGB{255, 127, 0}},
      {"rgbi:1.0/0.25/5E-1", RGB{255, 63, 127}},
      {"rgbi:1.5/0/0", invalid},
      {"rgbi:-1/0/0", invalid},
      {"rgbi:inf/0/0", invalid},
      {"rgbi:nan/0/0", invalid},
      {"rgbi:0x1/0/0", invalid},
      {"rgbi:./0/0", invalid},
      {"rgbi:1e/0/0", invalid},
      // X11 names
      {"red", RGB{255, 0, 0}},
      {"Red", RGB{255, 0, 0}},
      {"RED", RGB{255, 0, 0}},
      {"  red ", RGB{255, 0, 0}},
      {"tan", RGB{210, 180, 140}},
      {"light goldenrod yellow", RGB{250, 250, 210}},
      {"LightGoldenrodYellow", RGB{250, 250, 210}},
      {"light  goldenrod yellow", invalid},
      {"gray", RGB{190, 190, 190}},
      {"grey", RGB{190, 190, 190}},
      {"green", RGB{0, 255, 0}},
      {"maroon", RGB{176, 48, 96}},
      {"purple", RGB{160, 32, 240}},
      {"WebGray", RGB{128, 128, 128}},
      {"x11 gray", RGB{190, 190, 190}},
      {"rebecca purple", RGB{102, 51, 153}},
      {"RebeccaPurple", RGB{102, 51, 153}},
      {"notacolor", invalid},
      {"re", invalid},
      {"", invalid},
      {"   ", invalid},
  };
  // The text is printed in quotes so that a failing case with spaces around it can be recognised.
  for (const auto& [text, expected] : cases) EXPECT_EQ(RGB::parse(text), expected) << "'" << text << "'";
}

TEST(ColorSpec, Channels) {
  EXPECT_EQ(RGB::from_hex("f"), 255);
  EXPECT_EQ(RGB::from_hex("8"), 136);
  // The same leading digit gives different bytes because each width has its own maximum: 8 of 15
  // is 136, 0x80 of 255 is 128, 0x800 of 4095 is 127.
  EXPECT_EQ(RGB::from_hex("80"), 128);
  EXPECT_EQ(RGB::from_hex("800"), 127);
  EXPECT_EQ(RGB::from_hex("8000"), 127);
  EXPECT_EQ(RGB::from_hex("ffff"), 255);
  EXPECT_EQ(RGB::from_hex(""), std::nullopt);
  EXPECT_EQ(RGB::from_hex("fffff"), std::nullopt);
  EXPECT_EQ(RGB::from_hex("+f"), std::nullopt);
  EXPECT_EQ(RGB::from_intensity("0.5"), 127);
  EXPECT_EQ(RGB::from_intensity("1"), 255);
  EXPECT_EQ(RGB::from_intensity("0"), 0);
  EXPECT_EQ(RGB::from_intensity("-0"), 0);
  // A value just above 1 must be refused, not clamped to 255.
  EXPECT_EQ(RGB::from_intensity("1.0000001"), std::nullopt);
  EXPECT_EQ(RGB::from_intensity(""), std::nullopt);
  EXPECT_EQ(RGB::from_intensity("0.5 "), std::nullopt);
}

// The table is searched by length: it must really be sorted that way.
TEST(ColorSpec, NameTableIsSortedByLengthAndIndexed) {
  std::set<std::string> names;
  for (size_t i = 0; i < x11::kColorCount; ++i) {
    const size_t n = std::strlen(x11::kColors[i].name);
    // ASSERT rather than EXPECT, because n is used as an index into kFirstOfLength next and a bad
    // length must not get that far.
    ASSERT_GE(n, x11::kMinNameLength);
    ASSERT_LE(n, x11::kMaxNameLength);
    ASSERT_GE(i, x11::kFirstOfLength[n]) << x11::kColors[i].name;
    ASSERT_LT(i, x11::kFirstOfLength[n + 1]) << x11::kColors[i].name;
    names.insert(x11::kColors[i].name);
    // lookup returns the first match, so two entries that differ only in case but not in colour
    // would pass, while differing colours fail here.
    EXPECT_EQ(RGB::parse(x11::kColors[i].name), x11::kColors[i].rgb) << x11::kColors[i].name;
  }
  // The set drops exact duplicates, so a repeated name leaves it smaller than the table.
  EXPECT_EQ(names.size(), x11::kColorCount);
}

}  // namespace
}  // namespace halvane::vt
