#include "commands/runner/subprocess.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "test_support.h"

namespace kavel {
namespace {

// Tools are looked up as the user's login shell finds them: the search path
// its login profile sets counts, whichever of the profiles that shell reads.
TEST(LoginShell, FindsAToolOnTheSearchPathItsLoginProfileSets) {
  dovrin_test::TempDir home;
  std::filesystem::create_directories(home / "tools");
  dovrin_test::write_file(home / "tools/dovrin-profile-tool", "#!/bin/sh\n");
  std::filesystem::permissions(home / "tools/dovrin-profile-tool", std::filesystem::perms::owner_all);
  for (const char* profile : {".profile", ".bash_profile", ".zprofile"})
    dovrin_test::write_file(home / profile, "PATH=\"$HOME/tools:$PATH\"; export PATH\n");
  dovrin_test::ScopedEnv home_env("HOME", home.path().string());
  dovrin_test::ScopedEnv zdotdir("ZDOTDIR", std::nullopt);
  dovrin_test::ScopedEnv shell("SHELL", "/bin/sh");

  EXPECT_EQ(login_shell_finds("dovrin-profile-tool"), (home / "tools/dovrin-profile-tool").string());
  EXPECT_EQ(login_shell_finds("dovrin-no-such-tool"), std::nullopt);
  // A word of the shell's own is named as it is.
  EXPECT_EQ(login_shell_finds("cd"), "cd");
}

}  // namespace
}  // namespace kavel
