#include "commands/git/tool_run.h"

#include <gtest/gtest.h>

#include "common/app_error.h"
#include "test_support.h"

namespace kavel::tools {
namespace {

std::string start_error(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {}) {
  try {
    run_tool(argv, cwd);
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
    return e.text();
  }
  return "started";
}

TEST(RunTool, KeepsOutputAndErrorApartAndReportsStatus) {
  const auto run = run_tool({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");
  EXPECT_FALSE(run.succeeded());
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3);
}

TEST(RunTool, ReadsBothStreamsAtOnceSoABusyChildDoesNotStall) {
  // Far more than a pipe holds, on both streams.
  const auto run = run_tool({"sh", "-c", "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"});
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.out.size(), 300000u);
  EXPECT_EQ(run.err.size(), 300000u);
}

TEST(RunTool, RunsInTheGivenFolderWithNullInput) {
  dovrin_test::TempDir dir;
  const auto run = run_tool({"sh", "-c", "pwd; cat"}, dir.path());
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunTool, AProgramThatCannotStartIsAnInputOutputError) {
  dovrin_test::TempDir dir;
  EXPECT_EQ(start_error({"dovrin-no-such-program"}), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(start_error({"sh", "-c", "true"}, dir / "missing"), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kavel::tools
