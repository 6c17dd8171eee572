// End-to-end: every command that reads a project's folder, run by the real
// binary on a project whose every analysed name (README, env files,
// package.json, Compose file, Cargo.toml, pyproject.toml, Prisma schema, a
// sub-project) is a link leading out of it. What they lead to is not the
// project's: it reaches no answer and nothing the catalogue keeps.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dovrin_process.h"
#include "test_paths.h"

namespace bridge_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kMark = "outsidemark";

class LinksOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made =
        dovrin_test::run_program({"sh", std::string(DOVRIN_SOURCE_DIR) + "/tests/fixtures/analyzer/links_out.sh",
                                  repo.string(), (tmp / "outside").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

  // The call's answer, kept for the final look.
  json call(const std::string& command, const json& args) {
    const HttpReply reply = dovrin.call(command, args.dump());
    answers += command + ": " + reply.body + "\n";
    EXPECT_EQ(reply.status, 200) << command << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }

  // A call that must fail; its text.
  std::string refused(const std::string& command, const json& args) {
    const HttpReply reply = dovrin.call(command, args.dump());
    answers += command + ": " + reply.body + "\n";
    EXPECT_EQ(reply.status, 400) << command << ": " << reply.body;
    return json_text(reply.body);
  }

  dovrin_test::TempDir tmp;
  const fs::path repo = tmp / "code" / "linked";
  DovrinProcess dovrin;
  std::string answers;
};

TEST_F(LinksOutTest, NoCommandReadsThroughALinkLeavingTheProject) {
  const json path = {{"path", repo.string()}};
  const json root = {{"rootPath", repo.string()}};

  const json analysis = call("analyze_project", path);
  EXPECT_EQ(analysis["hasReadme"], false);
  EXPECT_EQ(analysis["techStacks"], json::array()) << analysis.dump();
  EXPECT_EQ(analysis["envVars"], json::array());
  EXPECT_EQ(analysis["ports"], json::array());
  EXPECT_EQ(analysis["docker"]["composeFile"], nullptr);
  const json project = call("register_analyzed_project", {{"analysis", analysis}});
  const json id = project["id"];
  const json of_project = {{"projectId", id}};
  call("list_projects", json::object());
  call("get_project", {{"id", id}});
  call("rescan_project", {{"id", id}});
  EXPECT_EQ(call("rescan_all_projects", json::object())["updated"], 0);
  call("list_project_commands", of_project);
  call("list_project_ports", of_project);
  call("list_tech_stacks", of_project);
  call("list_project_env_vars", of_project);
  call("get_git_status", path);
  call("get_git_diff_summary", path);

  const json items = call("run_diagnostics", of_project);
  std::string checks;
  for (const json& item : items)
    checks += item["key"].get<std::string>() + "=" + item["detail"].get<std::string>() + ";";
  EXPECT_NE(checks.find("env=No .env in use;"), std::string::npos) << checks;
  EXPECT_NE(checks.find("docker=No Docker configuration"), std::string::npos) << checks;
  EXPECT_EQ(checks.find("deps="), std::string::npos) << checks;

  // The template's inputs lead out: there is nothing to write, and the link stays.
  EXPECT_EQ(refused("generate_env_example", path), "No .env found or it has no variables");
  EXPECT_TRUE(fs::is_symlink(repo / ".env.example"));

  call("scan_directory", {{"basePath", (tmp / "code").string()}, {"maxDepth", 2}});
  EXPECT_EQ(call("read_readme", path), nullptr);

  // The Files tab shows each link as one leaving the project, and opens none.
  const json listing = call("list_directory", root);
  for (const json& entry : listing) {
    if (entry["name"] == "prisma" || entry["name"] == "README.md") {
      EXPECT_EQ(entry["isSymlink"], true) << entry.dump();
      EXPECT_EQ(entry["isDirectory"], false) << entry.dump();
    }
  }
  for (const char* name : {"README.md", ".env", "package.json", "compose.yml", "Cargo.toml", "pyproject.toml"}) {
    EXPECT_EQ(refused("read_project_file", {{"rootPath", repo.string()}, {"relativePath", name}}),
              "requested file is outside the project root");
  }
  EXPECT_EQ(call("project_has_index_html", root), false);
  const json configs = call("list_ai_config_files", root);
  EXPECT_EQ(configs, json::array()) << configs.dump();
  EXPECT_EQ(refused("read_ai_config_file", {{"rootPath", repo.string()}, {"relativePath", "CLAUDE.md"}}),
            "requested file is outside the project root");
  call("list_agent_sessions",
       {{"rootPath", repo.string()}, {"tools", {"Claude", "Codex", "Gemini", "Cursor", "Copilot", "OpenCode"}}});
  const HttpReply backup = dovrin.call("create_backup", R"({"appVersion":"test"})");
  EXPECT_EQ(backup.status, 200);
  answers += "create_backup: " + backup.body + "\n";

  EXPECT_EQ(answers.find(kMark), std::string::npos) << answers;
  const std::string catalogue = sqlite3_query(dovrin.database(), ".dump");
  EXPECT_EQ(catalogue.find(kMark), std::string::npos) << catalogue;
  EXPECT_NE(catalogue.find("linked"), std::string::npos);  // the project is there, itself
}

}  // namespace
}  // namespace bridge_test
