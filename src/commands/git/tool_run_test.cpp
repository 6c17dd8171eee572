/*
 * Drives run_tool with real shell scripts and checks the captured output, the exit status and the
 * `overran` mark. The scripts are chosen for cases where a simple runner would hang or leave
 * processes behind: both pipes full, a tool waiting for input, a child that outlives its shell.
 * Failed starts go through start_error, which turns the exception into text to compare. The
 * wording of the timeout message is checked separately, without running a tool.
 */
#include "commands/git/tool_run.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <sstream>

#include "common/app_error.h"
#include "command_tree.h"
#include "test_support.h"

namespace kavel::tools {
namespace {

// Gives "started" when nothing was thrown, so a launch that wrongly succeeds shows up as a text
// mismatch in the caller.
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
  // `status` is the raw wait status, so the exit code has to be taken out with the wait macros.
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3);
}

// The script fills standard error before it writes any standard output. A reader that drained
// standard output first would wait for ever, with the child blocked on the full error pipe.
TEST(RunTool, ReadsBothStreamsAtOnceSoABusyChildDoesNotStall) {
  // Far more than a pipe holds, on both streams.
  const auto run = run_tool({"sh", "-c", "head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"});
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.out.size(), 300000u);
  EXPECT_EQ(run.err.size(), 300000u);
}

TEST(RunTool, RunsInTheGivenFolderWithNullInput) {
  dovrin_test::TempDir dir;
  // `cat` adds nothing and ends at once only because its input is the null device; with an
  // inherited terminal it would wait.
  const auto run = run_tool({"sh", "-c", "pwd; cat"}, dir.path());
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunTool, AProgramThatCannotStartIsAnInputOutputError) {
  dovrin_test::TempDir dir;
  EXPECT_EQ(start_error({"dovrin-no-such-program"}), "io error: No such file or directory (os error 2)");
  // Here the program exists and only the folder is missing, yet the error is the same as for a
  // missing program.
  EXPECT_EQ(start_error({"sh", "-c", "true"}, dir / "missing"), "io error: No such file or directory (os error 2)");
}

TEST(RunTool, AToolStillRunningAtItsDeadlineIsKilledWithEveryProcessItStarted) {
  // Each prints the pids that must end: the shell's own and its child's.
  const char* cases[] = {
      "echo $$; sleep 1000 & echo $!; wait",                                            // both hold the pipes
      "echo $$; sleep 1000 >/dev/null 2>&1 & echo $!; exec >/dev/null 2>&1; wait",  // neither holds them
      "sleep 1000 & echo $!",  // the shell ends at once, its child keeps the pipes
  };
  for (const char* script : cases) {
    const auto run = run_tool({"sh", "-c", script}, {}, std::chrono::milliseconds(200));
    EXPECT_TRUE(run.overran) << script;
    EXPECT_FALSE(run.succeeded()) << script;
    std::istringstream pids(run.out);
    int count = 0;
    // The kill was sent before the run came back: each has ended or has it on its way.
    for (pid_t pid; pids >> pid; ++count) {
      EXPECT_TRUE(dovrin_test::ended_or_killed(pid)) << script << ": " << pid << " was not killed";
      // Keeps a failed case from leaving a sleep of 1000 seconds running after the test.
      if (!dovrin_test::ended_or_killed(pid)) kill(pid, SIGKILL);
    }
    // With no pid printed the loop above would check nothing and the case would pass.
    EXPECT_GE(count, 1) << script;
  }
}

TEST(RunTool, AToolDoneInTimeIsNotMarked) {
  const auto run = run_tool({"sh", "-c", "echo done"}, {}, std::chrono::milliseconds(200000));
  EXPECT_FALSE(run.overran);
  EXPECT_TRUE(run.succeeded());
  EXPECT_EQ(run.out, "done\n");
}

TEST(RunTool, TheStoppedTextSaysWhatAndHowLong) {
  using std::chrono::milliseconds;
  // The largest unit that divides the span evenly is used, up to minutes: 90 seconds is no whole
  // number of minutes and stays in seconds, 1500 ms is no whole number of seconds and stays in ms.
  const std::pair<milliseconds, const char*> cases[] = {
      {std::chrono::seconds(1), "1 second"},
      {std::chrono::seconds(5), "5 seconds"},
      {std::chrono::minutes(1), "1 minute"},
      {std::chrono::minutes(10), "10 minutes"},
      {std::chrono::seconds(90), "90 seconds"},
      {milliseconds(1), "1 ms"},
      {milliseconds(200), "200 ms"},
      {milliseconds(1500), "1500 ms"},
  };
  for (const auto& [deadline, span] : cases) {
    EXPECT_EQ(overran_text("git status", deadline),
              std::string("git status did not finish within ") + span + " and was stopped");
  }
}

}  // namespace
}  // namespace kavel::tools
