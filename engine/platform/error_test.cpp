/*
 * Checks three things: that error_name returns the enumerator's own spelling, that
 * regex::convert_error maps library codes to Error, and that a Result is ok exactly when its error
 * is none, for enumeration and message errors alike.
 */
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

// A listed code gives its own name, and -30, which is not in the list, gives InvalidArgument.
// Codes in the gaps, such as -4 between -3 and -5, give Unknown.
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
  // Zero and positive results are not errors and come back unchanged as the value.
  for (int code : {0, 1, 42}) {
    auto converted = regex::convert_error(code);
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(*converted, code);
  }
}

// A module's own codes, as terminal/, kitty/ and renderer/ have them.
enum class OwnError : uint8_t { None = 0, Full, Broken };

TEST(Errors, AResultIsOkExactlyWhenItHoldsNoError) {
  const Result<int, OwnError> value = 7;
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  const Result<int, OwnError> full = OwnError::Full;
  EXPECT_FALSE(full);
  EXPECT_EQ(full.error(), OwnError::Full);

  // The void form starts out as success.
  const Result<void, OwnError> done;
  EXPECT_TRUE(done);
  const Result<void, OwnError> broken = OwnError::Broken;
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), OwnError::Broken);
  EXPECT_FALSE(Status(Error::OutOfMemory));
  EXPECT_TRUE(Status(Error::None));

  // With a message type, null means none, so a literal is a failure and the number 3 a value.
  const Result<int, const char*> message = "BadInput";
  ASSERT_FALSE(message);
  EXPECT_STREQ(message.error(), "BadInput");
  EXPECT_TRUE((Result<int, const char*>(3)));
}

}  // namespace
}  // namespace halvane
