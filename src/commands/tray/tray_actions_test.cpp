#include "commands/tray/tray_actions.h"

#include <gmock/gmock.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "commands/external/external.h"
#include "commands/tray/tray_test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(ParseI64, TextsOfTheIntegerParser) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
    const char* error;
  } cases[] = {
      {"12", 12, ""},
      {"+7", 7, ""},
      {"-0042", -42, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"", {}, "cannot parse integer from empty string"},
      {"-", {}, "invalid digit found in string"},
      {"abc", {}, "invalid digit found in string"},
      {" 1", {}, "invalid digit found in string"},
      {"1.5", {}, "invalid digit found in string"},
      {"9223372036854775808", {}, "number too large to fit in target type"},
      {"-9223372036854775809", {}, "number too small to fit in target type"},
      // Digits are checked as they come: the overflow is met first.
      {"99999999999999999999x", {}, "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    std::string got = "no error";
    try {
      EXPECT_EQ(std::optional<int64_t>(parse_i64(c.text)), c.value) << c.text;
    } catch (const AppError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.value ? "no error" : c.error) << c.text;
  }
}

class TrayActionTest : public TrayTest {
 protected:
  // Runs the menu event as the tray's handler does.
  std::string event(const std::string& id) {
    return error_of([&] { handle_menu_event(app, id); });
  }
};

TEST_F(TrayActionTest, FixedItemsNavigateShowTheLauncherOrQuit) {
  EXPECT_EQ(event("settings"), "no error");
  EXPECT_EQ(event("open-app"), "no error");
  EXPECT_EQ(event("new-project"), "no error");
  EXPECT_EQ(event("project-search"), "no error");
  EXPECT_EQ(event("quit"), "no error");
  // "Open Dovrin" only brings the window up: the page stays where the user left it.
  EXPECT_THAT(events.lines(),
              ElementsAre(R"(main app-action {"action":"navigate","projectId":null,"route":"/settings"})",
                          R"(main app-action {"action":"navigate","projectId":null,"route":"/projects?add=manual"})",
                          StartsWith(R"(launcher launcher-opened {"show":)")));
  EXPECT_THAT(desktop.steps,
              ElementsAre("show main", "focus main", "show main", "focus main", "show main", "focus main",
                          "hold keys launcher", "center launcher", "show launcher", "focus launcher"));
  EXPECT_THAT(desktop.exit_codes, ElementsAre(0));
}

TEST_F(TrayActionTest, PlaceholdersAndUnknownIdsDoNothing) {
  for (const char* id : {"empty:recent", "empty:running", "something", ""}) EXPECT_EQ(event(id), "no error") << id;
  EXPECT_THAT(events.lines(), IsEmpty());
  EXPECT_THAT(desktop.steps, IsEmpty());
}

TEST_F(TrayActionTest, ProjectIdsThatDoNotParseOrLackAnAction) {
  int64_t id = add_project("a");
  std::string n = std::to_string(id);
  EXPECT_EQ(event("project:abc:resume"), "invalid digit found in string");
  EXPECT_EQ(event("project::resume"), "cannot parse integer from empty string");
  EXPECT_EQ(event("project:" + n), "missing project action");
  EXPECT_EQ(event("project:99999999999999999999:resume"), "number too large to fit in target type");
  // An action outside the table needs the project to exist, and then does nothing.
  EXPECT_EQ(event("project:" + n + ":fly:recent"), "no error");
  EXPECT_EQ(event("project:999:fly:recent"), "database error: Query returned no rows");
  EXPECT_THAT(events.lines(), IsEmpty());
}

TEST_F(TrayActionTest, ResumeSendsTheProjectToMain) {
  int64_t id = add_project("a");
  EXPECT_EQ(event("project:" + std::to_string(id) + ":resume:inactive"), "no error");
  EXPECT_THAT(desktop.steps, ElementsAre("show main", "focus main"));
  EXPECT_THAT(events.lines(), ElementsAre("main app-action {\"action\":\"resume\",\"projectId\":" +
                                          std::to_string(id) + ",\"route\":null}"));
  EXPECT_EQ(event("project:999:resume"), "database error: Query returned no rows");
}

// Stub programs on PATH that record their arguments.
class ExternalActionTest : public TrayActionTest {
 protected:
  ExternalActionTest() : old_path_(getenv("PATH")) {
    std::filesystem::create_directories(bin_);
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  ~ExternalActionTest() override { setenv("PATH", old_path_.c_str(), 1); }

  // The stub writes "<name>.started", waits `seconds`, records its arguments, writes "<name>.done".
  void stub(const std::string& name, int seconds = 0) {
    std::string log = (tmp / name).string();
    dovrin_test::write_file(bin_ / name, "#!/bin/sh\n: > '" + log + ".started'\n/bin/sleep " + std::to_string(seconds) +
                                             "\nprintf '%s\\n' \"$@\" > '" + log + ".args'\n: > '" + log +
                                             ".done'\n");
    std::filesystem::permissions(bin_ / name, std::filesystem::perms::owner_all);
  }
  bool exists(const std::string& file) const { return std::filesystem::exists(tmp / file); }
  std::string args(const std::string& name) const { return dovrin_test::read_file(tmp / (name + ".args")); }

  std::filesystem::path bin_ = tmp / "bin";
  std::string old_path_;
};

TEST_F(ExternalActionTest, GithubAndLocalhostOpenTheirUrls) {
  stub("xdg-open");
  int64_t id = add_project("a", "active", "datetime('now')", "https://github.com/o/r");
  std::string n = std::to_string(id);
  EXPECT_EQ(event("project:" + n + ":localhost:recent"), "database error: Query returned no rows");
  EXPECT_FALSE(exists("xdg-open.args"));

  EXPECT_EQ(event("project:" + n + ":github:recent"), "no error");
  EXPECT_EQ(args("xdg-open"), "https://github.com/o/r\n");

  // The lowest port counts; an empty URL becomes http://localhost:PORT.
  add_port(id, 8080, "https://app.test");
  add_port(id, 3000);
  EXPECT_EQ(event("project:" + n + ":localhost:recent"), "no error");
  EXPECT_EQ(args("xdg-open"), "http://localhost:3000\n");
}

TEST_F(ExternalActionTest, LocalhostOpensTheLowestPortWhateverTheOrderItWasAddedIn) {
  stub("xdg-open");
  const std::vector<std::vector<int>> orders = {{3000, 8080, 5173}, {8080, 5173, 3000}, {5173, 3000, 8080}};
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const int64_t id = add_project("ports-" + std::to_string(i));
    for (const int port : orders[i]) add_port(id, port);
    EXPECT_EQ(event("project:" + std::to_string(id) + ":localhost:recent"), "no error");
    EXPECT_EQ(args("xdg-open"), "http://localhost:3000\n") << "order " << i;
  }
}

// A database's or a cache's port serves no pages: localhost is the web port.
TEST_F(ExternalActionTest, LocalhostOpensTheWebPortNotADatabasesPort) {
  stub("xdg-open");
  const int64_t id = add_project("compose");
  for (const int port : {6379, 8000, 5432}) add_port(id, port);
  EXPECT_EQ(event("project:" + std::to_string(id) + ":localhost:recent"), "no error");
  EXPECT_EQ(args("xdg-open"), "http://localhost:8000\n");
}

TEST_F(ExternalActionTest, GithubOpensAStoredRemoteWithoutItsUserInfo) {
  stub("xdg-open");
  // A row stored by an older version, token and all.
  const int64_t id = add_project("a", "active", "datetime('now')", "https://alice:ghp_SECRETTOKEN123@github.com/alice/app");
  EXPECT_EQ(event("project:" + std::to_string(id) + ":github:recent"), "no error");
  EXPECT_EQ(args("xdg-open"), "https://github.com/alice/app\n");
}

TEST_F(ExternalActionTest, TheCatalogueIsNotLockedWhileTheBrowserStarts) {
  stub("xdg-open", 2);
  int64_t id = add_project("a");
  add_port(id, 3000);
  auto action = std::async(std::launch::async, [&] { return event("project:" + std::to_string(id) + ":localhost"); });
  test_wait::until([&] { return exists("xdg-open.started"); });
  ASSERT_TRUE(exists("xdg-open.started"));
  { auto conn = db.lock(); }  // waits for the lock if the action holds it
  EXPECT_FALSE(exists("xdg-open.done"));
  EXPECT_EQ(action.get(), "no error");
}

}  // namespace
}  // namespace kavel

namespace kavel {
namespace {

TEST_F(ExternalActionTest, TerminalUsesTheSettingElseTheFirstInstalledTerminal) {
  std::string terminal = terminal_names().front();
  stub(terminal);
  setenv("PATH", bin_.c_str(), 1);  // only the stub is installed
  int64_t id = add_project("a");
  std::filesystem::create_directories(tmp / "a");
  std::string item = "project:" + std::to_string(id) + ":terminal:recent";

  EXPECT_EQ(event(item), "no error");
  test_wait::until([&] { return exists(terminal + ".done"); });
  EXPECT_TRUE(exists(terminal + ".done"));

  exec("INSERT INTO app_settings (key, value) VALUES ('terminalApp', 'No Such Terminal')");
  std::string refusal = error_of([] { terminal_argv("No Such Terminal", "/", std::nullopt); });
  EXPECT_NE(refusal, "no error");
  EXPECT_EQ(event(item), refusal);
}

}  // namespace
}  // namespace kavel
