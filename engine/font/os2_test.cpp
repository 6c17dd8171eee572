#include "font/opentype/os2.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane::font::opentype {
namespace {

// An OS/2 table of `length` bytes whose fields all hold their own offset's
// low byte pattern; the version is set in front.
std::string table(uint16_t version, size_t length) {
  std::string t(length, '\0');
  for (size_t i = 0; i < length; ++i) t[i] = char(i);
  if (length >= 2) t[0] = char(version >> 8), t[1] = char(version);
  return t;
}

TEST(OS2, VersionSelectsTheFieldsRead) {
  struct Case {
    uint16_t version;
    size_t size;
    bool code_pages, heights, optical;
  };
  const Case cases[] = {{0, 78, false, false, false}, {1, 86, true, false, false},
                        {2, 96, true, true, false},   {4, 96, true, true, false},
                        {5, 100, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto os2 = OS2::init(table(c.version, c.size));
    ASSERT_TRUE(os2.ok()) << error_name(os2.error());
    EXPECT_EQ(os2->version, c.version);
    // Big-endian fields at their offsets: fsSelection at 62, sTypoAscender at 68, usWinDescent at 76.
    EXPECT_EQ(os2->fsSelection, 62 << 8 | 63);
    EXPECT_EQ(os2->sTypoAscender, 68 << 8 | 69);
    EXPECT_EQ(os2->usWinDescent, 76 << 8 | 77);
    EXPECT_EQ(os2->yStrikeoutSize, 26 << 8 | 27);
    EXPECT_EQ(os2->ulCodePageRange1.has_value(), c.code_pages);
    EXPECT_EQ(os2->sxHeight.has_value(), c.heights);
    if (c.heights) {
      EXPECT_EQ(*os2->sCapHeight, 88 << 8 | 89);
    }
    EXPECT_EQ(os2->usLowerOpticalPointSize.has_value(), c.optical);
    EXPECT_EQ(OS2::init(table(c.version, c.size - 1)).error(), Error::EndOfStream);
  }
}

TEST(OS2, ShortOrUnknownTablesAreRefused) {
  EXPECT_EQ(OS2::init("").error(), Error::EndOfStream);
  EXPECT_EQ(OS2::init(std::string(1, '\0')).error(), Error::EndOfStream);
  EXPECT_EQ(OS2::init(table(6, 200)).error(), Error::OS2VersionNotSupported);
}

}  // namespace
}  // namespace halvane::font::opentype
