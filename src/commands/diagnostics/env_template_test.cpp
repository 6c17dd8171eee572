#include "commands/diagnostics/env_template.h"

#include <gtest/gtest.h>

#include "app_error_support.h"
#include "common/app_error.h"
#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::read_file;
using dovrin_test::write_file;

AppError error_of(const std::string& folder) {
  return dovrin_test::thrown_error([&] { generate_env_example(folder); });
}

class EnvTemplateTest : public ::testing::Test {
 protected:
  std::string folder() const { return tmp.path().string(); }
  dovrin_test::TempDir tmp;
};

TEST_F(EnvTemplateTest, NamesOfBothFilesInFirstSeenOrderWithoutValues) {
  write_file(tmp / ".env", "A=1\nB=2\n");
  write_file(tmp / ".env.local", "B=3\nC=4\n");
  EXPECT_EQ(generate_env_example(folder()), "A=\nB=\nC=\n");
  EXPECT_EQ(read_file(tmp / ".env.example"), "A=\nB=\nC=\n");
}

TEST_F(EnvTemplateTest, OnlyAssignmentLinesGiveNames) {
  write_file(tmp / ".env",
             "# COMMENTED=1\r\n"
             "export EXPORTED=1\r\n"
             "\r\n"
             "   SPACED = value\r\n"
             "1BAD=x\n"
             "_UNDER_9=x\n"
             "no equals sign\n");
  EXPECT_EQ(generate_env_example(folder()), "SPACED=\n_UNDER_9=\n");
}

TEST_F(EnvTemplateTest, OnlyEnvLocalAndAnExistingTemplateIsReplacedWhole) {
  write_file(tmp / ".env.local", "TOKEN=abc\n");
  write_file(tmp / ".env.example", "# Documentation that goes away\nOLD=\n");
  EXPECT_EQ(generate_env_example(folder()), "TOKEN=\n");
  EXPECT_EQ(read_file(tmp / ".env.example"), "TOKEN=\n");
}

TEST_F(EnvTemplateTest, NoNameIsAnErrorAndWritesNothing) {
  for (const std::string env : {"", "# only a comment\n\n"}) {
    if (!env.empty()) write_file(tmp / ".env", env);
    const AppError e = error_of(folder());
    EXPECT_EQ(e.kind(), AppError::Kind::Other);
    EXPECT_EQ(e.text(), "No .env found or it has no variables");
    EXPECT_FALSE(fs::exists(tmp / ".env.example"));
  }
  EXPECT_EQ(error_of((tmp / "missing").string()).text(), "No .env found or it has no variables");
}

TEST_F(EnvTemplateTest, AFailedWriteIsAnInputOutputErrorAndLeavesNoTemporaryFile) {
  write_file(tmp / ".env", "A=1\n");
  fs::create_directories(tmp / ".env.example");  // cannot be replaced by a file
  const AppError e = error_of(folder());
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".env", ".env.example"}));
}

}  // namespace
}  // namespace kavel
