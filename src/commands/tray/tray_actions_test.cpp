#include "commands/tray/tray_actions.h"

#include <gmock/gmock.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "commands/external/external.h"
#include "commands/tray/tray_test_support.h"
#include "held_program.h"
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

// Standard error into a file while it lives, to read what a worker printed.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& file) : file_(file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string text() const { return dovrin_test::read_file(file_); }

 private:
  std::filesystem::path file_;
  int saved_ = ::dup(STDERR_FILENO);
};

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

// Stub programs on PATH that record their arguments. The menu's handler
// only starts them: what they were given is read once they have run.
class ExternalActionTest : public TrayActionTest {
 public:
  // Lets a held login shell go on.
  void release() const {
    if (go_ >= 0) (void)!::write(go_, "go\n", 3);
  }

 protected:
  ExternalActionTest() : old_path_(getenv("PATH")) {
    std::filesystem::create_directories(bin_);
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  ~ExternalActionTest() override {
    release();
    if (go_ >= 0) ::close(go_);
    setenv("PATH", old_path_.c_str(), 1);
  }

  // The stub writes "<name>.started", records its arguments, writes "<name>.done".
  void stub(const std::string& name) {
    dovrin_test::write_file(bin_ / name, "#!/bin/sh\n: > '" + (tmp / name).string() + ".started'\n" + records(name));
    std::filesystem::permissions(bin_ / name, std::filesystem::perms::owner_all);
  }
  // The lines of a stub that record its arguments for `opened`.
  std::string records(const std::string& name) const {
    const std::string log = (tmp / name).string();
    return "printf '%s\\n' \"$@\" > '" + log + ".args'\n: > '" + log + ".done'\n";
  }
  bool exists(const std::string& file) const { return std::filesystem::exists(tmp / file); }
  // The arguments of the stub's run, once it has run; the next run is waited for anew.
  std::string opened(const std::string& name) const {
    if (!test_wait::until([&] { return exists(name + ".done"); }, "the stub to run")) return "<never ran>";
    std::string args = dovrin_test::read_file(tmp / (name + ".args"));
    std::filesystem::remove(tmp / (name + ".done"));
    std::filesystem::remove(tmp / (name + ".started"));
    return args;
  }

  std::filesystem::path bin_ = tmp / "bin";
  std::string old_path_;
  int go_ = -1;
};

TEST_F(ExternalActionTest, GithubAndLocalhostOpenTheirUrls) {
  stub("xdg-open");
  int64_t id = add_project("a", "active", "datetime('now')", "https://github.com/o/r");
  std::string n = std::to_string(id);
  EXPECT_EQ(event("project:" + n + ":localhost:recent"), "database error: Query returned no rows");

  EXPECT_EQ(event("project:" + n + ":github:recent"), "no error");
  EXPECT_EQ(opened("xdg-open"), "https://github.com/o/r\n");

  // The lowest port counts; an empty URL becomes http://localhost:PORT.
  add_port(id, 8080, "https://app.test");
  add_port(id, 3000);
  EXPECT_EQ(event("project:" + n + ":localhost:recent"), "no error");
  EXPECT_EQ(opened("xdg-open"), "http://localhost:3000\n");
}

TEST_F(ExternalActionTest, LocalhostOpensTheLowestPortWhateverTheOrderItWasAddedIn) {
  stub("xdg-open");
  const std::vector<std::vector<int>> orders = {{3000, 8080, 5173}, {8080, 5173, 3000}, {5173, 3000, 8080}};
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const int64_t id = add_project("ports-" + std::to_string(i));
    for (const int port : orders[i]) add_port(id, port);
    EXPECT_EQ(event("project:" + std::to_string(id) + ":localhost:recent"), "no error");
    EXPECT_EQ(opened("xdg-open"), "http://localhost:3000\n") << "order " << i;
  }
}

// A database's or a cache's port serves no pages: localhost is the web port.
TEST_F(ExternalActionTest, LocalhostOpensTheWebPortNotADatabasesPort) {
  stub("xdg-open");
  const int64_t id = add_project("compose");
  for (const int port : {6379, 8000, 5432}) add_port(id, port);
  EXPECT_EQ(event("project:" + std::to_string(id) + ":localhost:recent"), "no error");
  EXPECT_EQ(opened("xdg-open"), "http://localhost:8000\n");
}

TEST_F(ExternalActionTest, GithubOpensAStoredRemoteWithoutItsUserInfo) {
  stub("xdg-open");
  // A row stored by an older version, token and all.
  const int64_t id = add_project("a", "active", "datetime('now')", "https://alice:ghp_SECRETTOKEN123@github.com/alice/app");
  EXPECT_EQ(event("project:" + std::to_string(id) + ":github:recent"), "no error");
  EXPECT_EQ(opened("xdg-open"), "https://github.com/alice/app\n");
}

// The menu's handler runs on the main loop: it is done, and the catalogue
// free, while the browser it started still runs.
TEST_F(ExternalActionTest, TheMenuWaitsNeitherForTheBrowserNorHoldsTheCatalogue) {
  int64_t id = add_project("a");
  add_port(id, 3000);
  std::future<std::string> action;
  // Let go before the handler is waited for, however the test ends.
  const dovrin_test::HeldProgram browser(bin_, "xdg-open", records("xdg-open"));
  action = std::async(std::launch::async, [&] { return event("project:" + std::to_string(id) + ":localhost"); });
  ASSERT_TRUE(test_wait::until([&] { return browser.started(); }, "the browser to start"));
  { auto conn = db.lock(); }  // waits for the lock if the action holds it
  ASSERT_TRUE(test_wait::until([&] { return action.wait_for(0s) == std::future_status::ready; },
                               "the menu's handler to return"));
  EXPECT_EQ(action.get(), "no error");
  EXPECT_FALSE(browser.done());
  browser.release();
  EXPECT_EQ(opened("xdg-open"), "http://localhost:3000\n");
}

// The editor's tool is looked up by the user's login shell, which may take
// long (a slow profile): the menu's handler returns while it still runs.
TEST_F(ExternalActionTest, TheMenuWaitsNeitherForTheEditorNorItsLookup) {
  stub("code");
  const std::filesystem::path home = tmp / "home", fifo = tmp / "profile.go";
  std::filesystem::create_directories(home);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  go_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  for (const char* profile : {".profile", ".bash_profile", ".zprofile"})
    dovrin_test::write_file(home / profile, "echo $$ > '" + (tmp / "profile.pid").string() + "'\nread go < '" +
                                                fifo.string() + "'\nPATH='" + bin_.string() + "':\"$PATH\"\n");
  dovrin_test::ScopedEnv home_env("HOME", home.string()), zdotdir("ZDOTDIR", home.string());
  const int64_t id = add_project("a");

  auto action = std::async(std::launch::async, [&] { return event("project:" + std::to_string(id) + ":vscode"); });
  struct Release {
    const ExternalActionTest& test;
    ~Release() { test.release(); }
  } release_at_end{*this};
  ASSERT_TRUE(test_wait::until([&] { return dovrin_test::read_file(tmp / "profile.pid").ends_with('\n'); },
                               "the login shell to read its profile"));
  const pid_t shell = std::stoi(dovrin_test::read_file(tmp / "profile.pid"));
  ASSERT_TRUE(test_wait::until([&] { return action.wait_for(0s) == std::future_status::ready; },
                               "the menu's handler to return"));
  EXPECT_EQ(action.get(), "no error");
  // Had the handler waited for the lookup, its deadline would have ended it.
  EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(shell)));
  release();
  EXPECT_EQ(opened("code"), "--\n" + (tmp / "a").string() + "\n");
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
  EXPECT_EQ(opened(terminal), "\n");  // no arguments: it starts in the folder

  // The refusal is printed as the menu's handler prints its failures.
  exec("INSERT INTO app_settings (key, value) VALUES ('terminalApp', 'No Such Terminal')");
  std::string refusal = error_of([] { terminal_argv("No Such Terminal", "/", std::nullopt); });
  EXPECT_NE(refusal, "no error");
  dovrin_test::TempDir logs;
  std::string printed;
  {
    StderrToFile err(logs / "stderr");
    EXPECT_EQ(event(item), "no error");
    EXPECT_TRUE(test_wait::until([&] { return (printed = err.text()).find('\n') != std::string::npos; },
                                 "the refusal to be printed"));
  }
  EXPECT_EQ(printed, "tray menu error: " + refusal + "\n");
  EXPECT_FALSE(exists(terminal + ".started"));
}

}  // namespace
}  // namespace kavel
