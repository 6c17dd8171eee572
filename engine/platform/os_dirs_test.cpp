#include "platform/os_dirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/passwd.h"
#include "platform/testing/process_state.h"

namespace halvane::os {
namespace {

using halvane::testing::run_in_child;
using halvane::testing::set_env;

// Checks the folder lookups and the user database entry against known environments and against
// getpwuid. Tests that change variables do so inside run_in_child, and each check there returns
// its own number, so a failing exit code tells which step went wrong.
std::string database_home() { return getpwuid(getuid())->pw_dir; }

TEST(Home, FromHomeEvenWhenEmptyElseTheUserDatabase) {
  auto run = run_in_child([] {
    set_env("HOME", "");
    auto empty = home_dir();
    // An empty HOME must come back as a present, empty string; an absent value would mean that no
    // home is known.
    if (!empty.ok() || *empty != std::optional<std::string>{""}) return 10;
    set_env("HOME", std::nullopt);
    auto fallback = home_dir();
    if (!fallback.ok() || *fallback != database_home()) return 11;
    // One byte more than kPathBufferSize allows.
    set_env("HOME", std::string(1025, 'h'));
    if (home_dir().error() != Error::BufferTooSmall) return 12;
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(Xdg, ConfigFolderRules) {
  auto run = run_in_child([] {
    set_env("HOME", "/home/u");
    // An empty variable counts as unset, so the folder comes from HOME.
    set_env("XDG_CONFIG_HOME", "");
    if (xdg_dir(XdgKind::config).value() != "/home/u/.config") return 10;
    set_env("XDG_CONFIG_HOME", "/cfg");
    if (xdg_dir(XdgKind::config, {.subdir = "halvane", .home = std::nullopt}).value() != "/cfg/halvane") return 11;
    // The slash at the end is not doubled when a subfolder follows, but it stays when there is
    // none, as the check after next shows.
    set_env("XDG_CONFIG_HOME", "/cfg/");
    if (xdg_dir(XdgKind::config, {.subdir = "halvane", .home = std::nullopt}).value() != "/cfg/halvane") return 12;
    if (xdg_dir(XdgKind::config).value() != "/cfg/") return 13;
    // XDG_CONFIG_HOME is still "/cfg/" here, and the home passed in overrides it.
    if (xdg_dir(XdgKind::config, {.subdir = "x", .home = "/h"}).value() != "/h/.config/x") return 14;
    set_env("XDG_DATA_HOME", std::nullopt);
    if (app_data_dir("themes").value() != "/home/u/.local/share/dev.dovrin.halvane/themes") return 15;
    set_env("XDG_DATA_HOME", "/data");
    // An empty sub path adds no slash at the end.
    if (app_data_dir("").value() != "/data/dev.dovrin.halvane") return 16;
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(Passwd, EntryOfTheCurrentUser) {
  passwd::Entry entry = passwd::get();
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(entry.name, std::string(pw->pw_name));
  EXPECT_EQ(entry.home, std::string(pw->pw_dir));
  EXPECT_EQ(entry.shell, std::string(pw->pw_shell));
  EXPECT_EQ(passwd::default_shell(), pw->pw_shell[0] ? pw->pw_shell : "sh");
}

TEST(TempFolder, TmpdirElseTmp) {
  auto run = run_in_child([] {
    set_env("TMPDIR", "/var/scratch");
    if (temp_folder() != "/var/scratch") return 10;
    set_env("TMPDIR", "");
    if (temp_folder() != "/tmp") return 11;
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace halvane::os
