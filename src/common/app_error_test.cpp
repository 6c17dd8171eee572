/*
 * Pins the text, cause and debug form of the errors, with ENOENT and EACCES as sample error
 * numbers. The expected system messages are the untranslated English ones.
 */
#include "common/app_error.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavel {
namespace {

TEST(AppError, TextsCarryTheirVariantPrefix) {
  EXPECT_EQ(AppError::db("Query returned no rows").text(), "database error: Query returned no rows");
  EXPECT_EQ(AppError::io(ENOENT).text(), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(AppError::other("This file is not a Dovrin backup.").text(),
            "This file is not a Dovrin backup.");
  // This kind has an empty prefix, so an empty message stays empty.
  EXPECT_EQ(AppError::other("").text(), "");
}

TEST(AppError, KindAndCauseAreKept) {
  const AppError e = AppError::io(EACCES);
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  EXPECT_EQ(e.cause(), "Permission denied (os error 13)");
  // The debug form is built from the cause, so the "io error: " prefix is absent.
  EXPECT_EQ(e.debug(), "Io(\"Permission denied (os error 13)\")");
  EXPECT_STREQ(e.what(), "io error: Permission denied (os error 13)");
}

TEST(AppError, MessageWithQuotesAndNewlinesSurvivesJson) {
  const std::string message = "say \"hi\"\nthen\tgo \\ home";
  // The message holds a quote, a line feed, a tab and a backslash, each of which JSON must escape
  // and restore.
  const std::string wire = nlohmann::json(AppError::other(message).text()).dump();
  EXPECT_EQ(nlohmann::json::parse(wire).get<std::string>(), message);
}

}  // namespace
}  // namespace kavel
