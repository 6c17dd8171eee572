// A project's terminal takes keys while a program the app started for the
// user runs on: the real dovrin under Xvfb, with a stand-in xdg-open (a
// browser run in the foreground, as xdg-open does on a desktop it does not
// know) and an editor's tool first on its PATH, each running until the test
// lets it end.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include "terminal_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include <nlohmann/json.hpp>

#include "held_program.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string path_with(const fs::path& bin) {
  const char* path = std::getenv("PATH");
  return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(OpenBesideTerminal, KeysReachTheTerminalWhileAStartedProgramRuns) {
  dovrin_test::TempDir bin;
  TerminalAtBox s({{"PATH", path_with(bin.path())}});
  // The login shell finds the editor's tool through its own search path.
  for (const char* profile : {".profile", ".bash_profile"})
    dovrin_test::write_file(s.dovrin->home() / profile, "PATH='" + bin.path().string() + "':\"$PATH\"; export PATH\n");

  struct Case {
    std::string program, command;
    nlohmann::json args;
  } cases[] = {
      {"xdg-open", "open_url", {{"url", "http://localhost:3000"}}},
      {"code", "open_in_editor", {{"path", s.project.path().string()}, {"editor", "vscode"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::future<Reply> open;
    // Let go before the open is waited for, however the case ends.
    const dovrin_test::HeldProgram program(bin.path(), c.program);
    open = std::async(std::launch::async,
                      [&] { return s.dovrin->call(s.dovrin->main_token(), c.command, c.args.dump()); });
    EXPECT_TRUE(eventually([&] { return program.started(); })) << s.dovrin->error_output();

    // Keys typed now reach the shell, which runs what they say.
    const fs::path typed = s.project / ("typed-" + c.program);
    s.type(": > '" + typed.string() + "'");
    s.key("Return");
    EXPECT_TRUE(eventually([&] { return fs::exists(typed); })) << s.screen();
    EXPECT_TRUE(eventually([&] { return open.wait_for(0s) == std::future_status::ready; }));
    EXPECT_FALSE(program.done());

    program.release();
    const Reply opened = open.get();
    EXPECT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.body, "null");
  }
}

}  // namespace
}  // namespace desktop_test
