#include "platform/error.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/regex.h"

namespace halvane {
namespace {

TEST(Errors, NamesAreTheEnumeratorNames) {
  EXPECT_STREQ(error_name(Error::OutOfMemory), "OutOfMemory");
  EXPECT_STREQ(error_name(Error::MultipleActions), "MultipleActions");
  EXPECT_STREQ(error_name(Error::UnmatchedCloseParenthesis), "UnmatchedCloseParenthesis");
  EXPECT_STREQ(error_name(Error::Unknown), "Unknown");
}

TEST(Errors, LibraryCodesConvertByTable) {
  struct Case {
    int code;
    Error error;
  } cases[] = {
      {-1, Error::Mismatch},        {-5, Error::Memory},         {-17, Error::RetryLimitInMatchOver},
      {-30, Error::InvalidArgument}, {-104, Error::EndPatternAtEscape}, {-116, Error::UnmatchedCloseParenthesis},
      {-232, Error::InvalidCalloutArg}, {-406, Error::VeryInefficientPattern},
      {-500, Error::LibraryIsNotInitialized}, {-4, Error::Unknown}, {-99, Error::Unknown}, {-1000, Error::Unknown},
  };
  for (const auto& c : cases) {
    auto converted = regex::convert_error(c.code);
    ASSERT_FALSE(converted.ok()) << c.code;
    EXPECT_EQ(converted.error(), c.error) << c.code;
  }
  for (int code : {0, 1, 42}) {
    auto converted = regex::convert_error(code);
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(*converted, code);
  }
}

}  // namespace
}  // namespace halvane
