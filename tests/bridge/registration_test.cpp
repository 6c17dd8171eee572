// End-to-end: a folder analysed, registered with the analysis the page got
// back, and rescanned, over the bridge.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dovrin_process.h"
#include "events_client.h"

namespace bridge_test {
namespace {

using nlohmann::json;

class RegistrationTest : public ::testing::Test {
 protected:
  std::string query(const std::string& sql) { return sqlite3_query(dovrin.database(), sql); }
  // A small Vite project with a README.
  std::filesystem::path make_web_project(const std::string& name) {
    auto folder = dovrin.home() / "code" / name;
    dovrin_test::write_file(folder / "package.json",
                            R"({"name":")" + name + R"(","scripts":{"dev":"vite","build":"vite build"},)"
                                                    R"("devDependencies":{"vite":"^5.0.0"}})");
    dovrin_test::write_file(folder / "README.md", "# " + name + "\n\nA small site.\n");
    return folder;
  }
  // Analyses and registers the folder; the analysis as answered and the new project.
  std::pair<std::string, json> register_folder(const std::filesystem::path& folder) {
    auto analysis = dovrin.call("analyze_project", json({{"path", folder.string()}}).dump());
    EXPECT_EQ(analysis.status, 200) << analysis.body;
    // The analysis goes back exactly as it came.
    auto project = dovrin.call("register_analyzed_project", R"({"analysis":)" + analysis.body + "}");
    EXPECT_EQ(project.status, 200) << project.body;
    return {analysis.body, json::parse(project.body, nullptr, false)};
  }
  DovrinProcess dovrin;
};

TEST_F(RegistrationTest, AnAnalysisPassedBackUnchangedBecomesAProjectWithItsRows) {
  auto folder = make_web_project("web");
  auto [analysis_body, project] = register_folder(folder);
  auto analysis = json::parse(analysis_body);
  ASSERT_TRUE(project.is_object());
  EXPECT_EQ(project["name"], "web");
  EXPECT_EQ(project["localPath"], folder.string());
  EXPECT_EQ(project["description"], "A small site.");
  EXPECT_EQ(project["packageManager"], "npm");
  EXPECT_EQ(project["status"], "active");
  EXPECT_EQ(project["tags"], json::array());
  ASSERT_TRUE(analysis["suggestedCommands"].is_array());
  EXPECT_NE(std::find(analysis["suggestedCommands"].begin(), analysis["suggestedCommands"].end(),
                      json({{"name", "Dev server"}, {"command", "npm run dev"}, {"commandType", "dev"}})),
            analysis["suggestedCommands"].end())
      << analysis_body;

  // Every suggestion is a row, in list order; "dev" ones are defaults.
  std::string id = std::to_string(project["id"].get<int64_t>());
  std::string expected_commands;
  int order = 0;
  for (const auto& c : analysis["suggestedCommands"])
    expected_commands += c["name"].get<std::string>() + "|" + c["command"].get<std::string>() + "|" +
                         c["commandType"].get<std::string>() + "|" + std::to_string(order++) + "|" +
                         (c["commandType"] == "dev" ? "1" : "0") + "\n";
  EXPECT_EQ(query("SELECT name, command, command_type, sort_order, is_default FROM project_commands WHERE "
                  "project_id = " + id + " ORDER BY sort_order;"),
            expected_commands);
  std::string expected_stacks;
  for (const auto& t : analysis["techStacks"])
    expected_stacks += t["name"].get<std::string>() + "|" + t["category"].get<std::string>() + "|1\n";
  EXPECT_EQ(query("SELECT name, category, detected FROM project_tech_stacks WHERE project_id = " + id + " ORDER BY id;"),
            expected_stacks);
  EXPECT_EQ(analysis["ports"], json::array({5173}));
  EXPECT_EQ(query("SELECT port, url FROM project_ports WHERE project_id = " + id + ";"),
            "5173|http://localhost:5173\n");
  EXPECT_EQ(dovrin.call_ok("list_project_commands", {{"projectId", project["id"]}}).size(),
            analysis["suggestedCommands"].size());

  // The same folder again is refused by the name of its project and adds nothing.
  std::string before = query(".dump");
  auto again = dovrin.call("register_analyzed_project", R"({"analysis":)" + analysis_body + "}");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json_text(again.body),
            "This folder is already registered as the project \"" + project["name"].get<std::string>() + "\".");
  EXPECT_EQ(query(".dump"), before);
}

TEST_F(RegistrationTest, AFailureHalfWayThroughRegistrationLeavesNothing) {
  auto folder = make_web_project("web");
  auto analysis = dovrin.call("analyze_project", json({{"path", folder.string()}}).dump());
  ASSERT_EQ(analysis.status, 200) << analysis.body;
  // The ports come after the project, its stacks and its commands.
  query("CREATE TRIGGER refuse_ports BEFORE INSERT ON project_ports BEGIN SELECT RAISE(ABORT, 'port refused'); END;");
  auto project = dovrin.call("register_analyzed_project", R"({"analysis":)" + analysis.body + "}");
  EXPECT_EQ(project.status, 400);
  EXPECT_EQ(json_text(project.body), "database error: port refused");
  EXPECT_EQ(query("SELECT (SELECT count(*) FROM projects), (SELECT count(*) FROM project_commands), "
                  "(SELECT count(*) FROM project_tech_stacks);"),
            "0|0|0\n");
}

TEST_F(RegistrationTest, RescanningAllSkipsTheProjectWhoseFolderIsGone) {
  auto kept = make_web_project("kept");
  auto gone = make_web_project("gone");
  register_folder(kept);
  register_folder(gone);
  std::filesystem::remove_all(gone);
  auto summary = dovrin.call("rescan_all_projects", "{}");
  EXPECT_EQ(summary.status, 200);
  // The kept project's folder is as registered: read, not written.
  EXPECT_EQ(summary.body, R"({"scanned":2,"updated":0,"skipped":["gone"]})");
  // The skipped project and its rows are still there; nothing was duplicated for the kept one.
  EXPECT_EQ(query("SELECT p.name, count(c.id) FROM projects p LEFT JOIN project_commands c ON c.project_id = p.id "
                  "GROUP BY p.id ORDER BY p.name;"),
            "gone|3\nkept|3\n");
}

// A Django project whose Procfile names its port, on a machine whose login
// shell finds python3 only (Debian) or python too: the registered dev command
// names the interpreter that is there, serves on the declared port, and runs.
TEST(PythonProject, TheRegisteredCommandNamesTheInterpreterThereAndServesOnTheDeclaredPort) {
  std::error_code ec;
  const auto python3 = std::filesystem::canonical("/usr/bin/python3", ec);
  if (ec) GTEST_SKIP() << "no /usr/bin/python3 here";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"python3"}, "python3 manage.py runserver 8123"},
      {{"python", "python3"}, "python manage.py runserver 8123"},
  };
  for (const auto& [tools, command] : cases) {
    DovrinProcess dovrin(std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
    // The login profile's search path holds only these, each the real python3.
    for (const std::string& tool : tools) {
      std::filesystem::create_directories(dovrin.home() / "bin");
      std::filesystem::create_symlink(python3, dovrin.home() / "bin" / tool);
    }
    dovrin_test::write_file(dovrin.home() / ".profile", "PATH=\"$HOME/bin\"; export PATH\n");
    const auto folder = dovrin.home() / "code" / "shop";
    dovrin_test::write_file(folder / "requirements.txt", "Django==5.0\n");
    dovrin_test::write_file(folder / "Procfile", "web: python manage.py runserver 0.0.0.0:8123\n");
    dovrin_test::write_file(folder / "manage.py", "import sys\nprint('serving', *sys.argv[1:])\n");
    EventsClient events;
    ASSERT_TRUE(events.connect(dovrin.port(), dovrin.main_token()));

    const json analysis = dovrin.call_ok("analyze_project", {{"path", folder.string()}});
    EXPECT_EQ(analysis["ports"], json::array({8123})) << tools[0];
    const json project = dovrin.call_ok("register_analyzed_project", {{"analysis", analysis}});
    const json commands = dovrin.call_ok("list_project_commands", {{"projectId", project["id"]}});
    std::string dev;
    for (const json& c : commands) {
      if (c["isDefault"] == true) dev = c["command"];
    }
    EXPECT_EQ(dev, command) << tools[0];
    EXPECT_EQ(dovrin.call_ok("list_project_ports", {{"projectId", project["id"]}})[0]["port"], 8123) << tools[0];

    const int64_t run =
        dovrin.call_ok("run_command", {{"projectId", project["id"]}, {"command", dev}, {"cwd", folder.string()}})
            .get<int64_t>();
    bool finished = false;
    while (!finished) {
      const auto message = events.next();
      ASSERT_TRUE(message) << "no end of run " << run;
      const json event = json::parse(*message);
      finished = event["event"] == "command-finished" && event["payload"]["runId"] == run;
    }
    EXPECT_EQ(sqlite3_query(dovrin.database(), "SELECT status, exit_code, stdout FROM command_runs WHERE id = " +
                                                   std::to_string(run) + ";"),
              "success|0|serving runserver 8123\n\n")
        << tools[0];
  }
}

}  // namespace
}  // namespace bridge_test
