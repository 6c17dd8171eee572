// End-to-end: opening something in another program through the real binary,
// with stand-ins first on its PATH. The call is answered once the program
// has started, and every other call meanwhile; a program that fails at its
// start is the error the page shows, naming its exit.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>
#include <string>

#include "dovrin_process.h"
#include "held_program.h"
#include "test_support.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

bool ready(std::future<HttpReply>& f) { return !f.valid() || f.wait_for(0s) == std::future_status::ready; }
bool exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

std::string path_with(const fs::path& bin) {
  const char* path = std::getenv("PATH");
  return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

// The stand-ins' folder is first on dovrin's PATH, and on its login shell's,
// whose profile sets a search path of its own.
class Opening : public ::testing::Test {
 protected:
  Opening() {
    for (const char* profile : {".profile", ".bash_profile", ".zprofile"})
      dovrin_test::write_file(dovrin.home() / profile, "PATH='" + bin.path().string() + "':\"$PATH\"; export PATH\n");
    fs::create_directories(project);
  }
  // However a test ends, nothing is left waiting: every stand-in is let go,
  // and a call still unanswered ends the process.
  ~Opening() override {
    for (const auto& program : held_) program->release();
    for (auto& call : calls_) {
      if (!ready(call)) {
        dovrin.stop(SIGKILL);
        break;
      }
    }
  }

  // A call made beside the test, answered later.
  std::future<HttpReply>& call_beside(const std::string& command, const json& args) {
    return calls_.emplace_back(
        std::async(std::launch::async, [this, command, body = args.dump()] { return dovrin.call(command, body); }));
  }

  void stand_in(const std::string& name, const std::string& body) {
    dovrin_test::write_file(bin / name, "#!/bin/sh\n" + body);
    fs::permissions(bin / name, fs::perms::owner_all);
  }

  // A stand-in that runs on until released.
  const dovrin_test::HeldProgram& held(const std::string& name) {
    return *held_.emplace_back(std::make_unique<dovrin_test::HeldProgram>(bin.path(), name));
  }

  dovrin_test::TempDir bin;
  DovrinProcess dovrin{{{"PATH", path_with(bin.path())}, {"SHELL", "/bin/sh"}}};
  const fs::path project = dovrin.home() / "project";

 private:
  std::vector<std::unique_ptr<dovrin_test::HeldProgram>> held_;
  std::list<std::future<HttpReply>> calls_;
};

// A browser that xdg-open runs in the foreground, an editor's tool that
// stays: while they run, every call is answered, and so is the open itself
// once the program has started; the program is left running and reaped
// when it ends.
TEST_F(Opening, CallsAreAnsweredWhileTheProgramStartedForTheUserRuns) {
  struct Case {
    std::string program, command;
    json args;
  } cases[] = {
      {"xdg-open", "open_url", {{"url", "http://localhost:3000"}}},
      {"code", "open_in_editor", {{"path", project.string()}, {"editor", "vscode"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto& program = held(c.program);
    auto& open = call_beside(c.command, c.args);
    const pid_t pid = program.pid();
    ASSERT_GT(pid, 0);

    auto& other = call_beside("list_projects", json::object());
    ASSERT_TRUE(test_wait::until([&] { return ready(other); }, "another call to be answered"));
    EXPECT_EQ(other.get().body, "[]");
    ASSERT_TRUE(test_wait::until([&] { return ready(open); }, "the open to be answered"));
    const HttpReply opened = open.get();
    EXPECT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.body, "null");
    EXPECT_TRUE(exists(pid));
    EXPECT_FALSE(program.done());

    program.release();
    EXPECT_TRUE(test_wait::until([&] { return program.done(); }, "the program to end"));
    // A zombie keeps its /proc entry until it is reaped.
    EXPECT_TRUE(test_wait::until([&] { return !exists(pid); }, "the program to be reaped"));
  }
}

TEST_F(Opening, AFailureAtTheStartIsTheErrorThePageShows) {
  struct Case {
    std::string program, script, command;
    json args;
    std::string error;
  } cases[] = {
      {"xdg-open",
       "exit 3\n",
       "open_url",
       {{"url", "http://localhost:3000"}},
       "open url failed: exit code Some(3); xdg-open found no program for it: install a web browser"},
      {"xdg-open",
       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 1\n",
       "open_url",
       {{"url", "http://localhost:3000"}},
       "open url failed: exit code Some(1)"},
      {"x-terminal-emulator",
       "echo \"Can't open display\" >&2\nexit 1\n",
       "open_in_terminal",
       {{"path", project.string()}, {"terminalApp", "Terminal"}},
       "Could not open x-terminal-emulator: exit code Some(1)"},
  };
  for (const Case& c : cases) {
    stand_in(c.program, c.script);
    const HttpReply reply = dovrin.call(c.command, c.args.dump());
    EXPECT_EQ(reply.status, 400) << c.program << ": " << reply.body;
    EXPECT_EQ(json_text(reply.body), c.error) << c.program;
  }
}

// The framework's opener hands the address to the desktop's handler for it
// and answers from the worker pool.
TEST_F(Opening, TheOpenerServiceStartsTheDesktopsHandler) {
  const fs::path log = bin / "handled";
  stand_in("handler",
           "printf '%s' \"$1\" > '" + log.string() + ".part'\nmv '" + log.string() + ".part' '" + log.string() + "'\n");
  dovrin_test::write_file(dovrin.home() / "data/applications/handler.desktop",
                          "[Desktop Entry]\nType=Application\nName=Handler\nNoDisplay=true\nExec=" +
                              (bin / "handler").string() + " %u\nMimeType=x-scheme-handler/https;\n");
  dovrin_test::write_file(dovrin.home() / ".config/mimeapps.list",
                          "[Default Applications]\nx-scheme-handler/https=handler.desktop\n");
  auto& answer = call_beside("plugin:opener|open_url", {{"url", "https://example.org/page"}});
  ASSERT_TRUE(test_wait::until([&] { return ready(answer); }, "the opener's answer"));
  const HttpReply reply = answer.get();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  ASSERT_TRUE(test_wait::until([&] { return fs::exists(log); }, "the handler to run"));
  EXPECT_EQ(dovrin_test::read_file(log), "https://example.org/page");
}

}  // namespace
}  // namespace bridge_test
