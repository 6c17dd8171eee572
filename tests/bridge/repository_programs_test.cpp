// End-to-end: every command that reads a project's folder, run by the real
// binary on a repository whose configuration (and the user's) names every
// program git can be told to run. None of them may start.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "dovrin_process.h"
#include "test_paths.h"

namespace bridge_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;


class RepositoryProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made = dovrin_test::run_program(
        {"sh", std::string(DOVRIN_SOURCE_DIR) + "/tests/fixtures/git/repository_programs.sh", repo.string(),
         place.string()});
    ASSERT_EQ(made.exit_code, 0);
    ASSERT_EQ(dovrin_test::file_names(place / "marks"), "");
  }

  dovrin_test::TempDir tmp;
  const fs::path repo = tmp / "code" / "hostile";
  const fs::path place = tmp / "place";
  // The user's own configuration names programs too.
  DovrinProcess dovrin{{{"GIT_CONFIG_GLOBAL", (place / "user.config").string()}}};
};

TEST_F(RepositoryProgramsTest, NoCommandThatReadsTheProjectStartsOne) {
  const json path = {{"path", repo.string()}};
  const json root = {{"rootPath", repo.string()}};

  const json analysis = dovrin.call_ok("analyze_project", path);
  const json project = dovrin.call_ok("register_analyzed_project", {{"analysis", analysis}});
  const json id = project["id"];
  dovrin.call_ok("list_projects", json::object());
  dovrin.call_ok("get_project", {{"id", id}});
  dovrin.call_ok("rescan_project", {{"id", id}});
  dovrin.call_ok("rescan_all_projects", json::object());
  const json status = dovrin.call_ok("get_git_status", path);
  const json summary = dovrin.call_ok("get_git_diff_summary", path);
  dovrin.call_ok("run_diagnostics", {{"projectId", id}});
  EXPECT_EQ(dovrin.call("refresh_tray_menu", "{}").status, 200);
  dovrin.call_ok("scan_directory", {{"basePath", (tmp / "code").string()}, {"maxDepth", 2}});
  dovrin.call_ok("read_readme", path);
  dovrin.call_ok("list_directory", root);
  dovrin.call_ok("list_ai_config_files", root);
  dovrin.call_ok("list_agent_sessions",
                 {{"rootPath", repo.string()},
                  {"tools", {"Claude", "Codex", "Gemini", "Cursor", "Copilot", "OpenCode"}}});

  EXPECT_EQ(dovrin_test::file_names(place / "marks"), "");
  // The answers are still the repository's.
  EXPECT_EQ(status["branch"], "main");
  EXPECT_EQ(status["lastCommitMessage"], "Signed commit");
  EXPECT_EQ(status["uncommittedCount"], 7) << status.dump();
  EXPECT_NE(summary.get<std::string>().find("7 files changed"), std::string::npos) << summary.dump();
}

}  // namespace
}  // namespace bridge_test
