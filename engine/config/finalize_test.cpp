// Finalisation, themes and rebuilding under the other light/dark variant.
#include "config/finalize.h"

#include "config/args.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/file_load.h"
#include "config/replay.h"
#include "platform/testing/process_state.h"

namespace halvane::config {
namespace {

using halvane::testing::ScratchDir;
using halvane::testing::set_env;

// One theme lies in the user's folder and the other in the resources folder, so a test that uses
// both covers both places. `load` stops before finalising, which leaves the theme unapplied until
// the test calls `finalize`.
class Themes : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env("HOME", dir.path().string() + "/home");
    set_env("XDG_CONFIG_HOME", dir.path().string() + "/xdg");
    set_env("HALVANE_RESOURCES_DIR", dir.path().string() + "/res");
    dir.write("res/terminfo/x/xterm-halvane", "");
    dir.write("xdg/halvane/themes/Day", "background = #ffffff\nforeground = #000000\npalette = 1=#aa0000\n");
    dir.write("res/themes/Night", "background = #000000\nforeground = #ffffff\nfont-family = ThemeFont\n");
  }
  Config load(const std::string& text) {
    Config c;
    load_text(c, text, dir.path().string() + "/home/config");
    return c;
  }
  std::vector<std::string> messages(const Config& c) {
    std::vector<std::string> out;
    for (const auto& d : c._diagnostics.items) out.push_back(format_diagnostic(d));
    return out;
  }
  ScratchDir dir;
};

TEST_F(Themes, LightDarkPairSwitchesColoursAndKeepsTheRest) {
  Config light = load("theme = light:Day,dark:Night\nfont-size = 15\nfont-family = Mine\nforeground = #123456\n");
  finalize(light);
  // Comparing with an empty list, rather than checking the size, prints the messages when the test
  // fails.
  EXPECT_EQ(messages(light), std::vector<std::string>{});
  EXPECT_EQ(light.background, (Color{0xff, 0xff, 0xff}));
  EXPECT_EQ(light.foreground, (Color{0x12, 0x34, 0x56}));  // the user's own line wins
  // Day sets palette entry 1 and Night does not, which makes the entry a mark of the theme in
  // force.
  EXPECT_TRUE(light.palette.is_set(1));
  EXPECT_EQ(light.font_size, 15.0f);
  EXPECT_EQ(light.window_theme, WindowTheme::system);
  EXPECT_TRUE(light._conditional_set.bits & ConditionalSet::kTheme);

  // The operating system is passed on as it was, so the theme is the one difference that can cause
  // a rebuild.
  auto dark = change_conditional_state(light, {ConditionalState::Theme::dark, light._conditional_state.os});
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->background, (Color{0, 0, 0}));
  EXPECT_EQ(dark->foreground, (Color{0x12, 0x34, 0x56}));
  EXPECT_FALSE(dark->palette.is_set(1));  // the light theme's line is not replayed
  // The theme's lines are applied before the user's. For a list key this means the theme's font
  // comes first and the user's is added, while for `foreground` the user's later value replaces
  // the theme's.
  EXPECT_EQ(dark->font_family.list, (std::vector<std::string>{"ThemeFont", "Mine"}));
  EXPECT_EQ(dark->font_size, 15.0f);
  EXPECT_EQ(dark->theme, light.theme);
  // Every key the theme does not touch is as in the light record.
  for (const auto& info : key_table()) {
    // The bold and italic families are skipped too, because `finalize` fills them from
    // `font-family` and so they change with it. `foreground` is compared, since the user's line
    // decides it under both themes.
    if (info.key == "background" || info.key == "palette" || info.key == "font-family" ||
        info.key.starts_with("font-family-"))
      continue;
    EXPECT_EQ(format_field(*dark, info.key), format_field(light, info.key)) << info.key;
  }
  // And back to light gives the light record again.
  auto back = change_conditional_state(*dark, light._conditional_state);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->background, light.background);
  // Entry 1 is missing from the dark record, so it can come back only by applying the light theme
  // again.
  EXPECT_TRUE(back->palette.is_set(1));
}

TEST_F(Themes, OneThemeForBothNeedsNoRebuild) {
  Config c = load("theme = Night\n");
  finalize(c);
  EXPECT_EQ(c.background, (Color{0, 0, 0}));
  EXPECT_EQ(c.window_theme, WindowTheme::auto_);
  // The theme bit is set when a loaded value depends on light or dark. A single theme leaves it
  // clear, so no state gives a rebuild.
  EXPECT_FALSE(change_conditional_state(c, {ConditionalState::Theme::dark, c._conditional_state.os}));
}

TEST_F(Themes, ThemeMayOnlySetAppearance) {
  dir.write("xdg/halvane/themes/Evil",
            "background = #010101\ncommand = /bin/evil\nenv = LD_PRELOAD=/x.so\nkeybind = a=text:rm -rf ~\n"
            "initial-command = direct:/bin/evil\ninput = raw:evil\\n\ncustom-shader = /x.glsl\nconfig-file = /x\n"
            "theme = Evil\n");
  Config c = load("theme = Evil\n");
  finalize(c);
  EXPECT_EQ(c.background, (Color{1, 1, 1}));
  // `finalize` may have filled in a default shell, so the check is that the theme's command was
  // not taken and not that there is none.
  EXPECT_FALSE(c.command && c.command->shell == "/bin/evil");
  EXPECT_TRUE(c.env.entries.empty());
  EXPECT_EQ(c.keybind, Keybinds::defaults());
  EXPECT_FALSE(c.initial_command);
  EXPECT_TRUE(c.input.list.empty());
  EXPECT_TRUE(c.custom_shader.list.empty());
  EXPECT_TRUE(c.config_file.list.empty());
  std::string path = dir.path().string() + "/xdg/halvane/themes/Evil";
  auto m = messages(c);
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0], path + ":2:command: not set: a theme may only set colours, fonts and other appearance keys");
  EXPECT_EQ(m[7], path + ":9:theme: not set: a theme may only set colours, fonts and other appearance keys");
}

TEST_F(Themes, MissingAndUnusableThemesLeaveDiagnostics) {
  struct Case {
    std::string value;
    std::vector<std::string> expected;
  };
  // The parent folder already exists, because the fixture wrote the Day theme into it.
  ASSERT_EQ(mkdir((dir.path().string() + "/xdg/halvane/themes/Folder").c_str(), 0755), 0);
  const std::string user = dir.path().string() + "/xdg/halvane/themes/";
  const std::string res = dir.path().string() + "/res/themes/";
  // A bare name gives one diagnostic for each place tried, the user's folder first. A relative
  // name with a separator is refused as such, and an absolute path is a single place, so these
  // give one each.
  const Case cases[] = {
      {"Nope", {"theme \"Nope\" not found, tried path \"" + user + "Nope\"",
                "theme \"Nope\" not found, tried path \"" + res + "Nope\""}},
      {"a/b", {"theme \"a/b\" cannot include path separators unless it is an absolute path"}},
      {"/no/such/theme", {"failed to load theme from the path \"/no/such/theme\""}},
      {"Folder", {"not reading theme from \"" + user + "Folder\": it is a directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Config config = load("theme = " + c.value + "\nfont-size = 16\n");
    finalize(config);
    EXPECT_EQ(messages(config), c.expected);
    // A theme that cannot be used costs the theme alone; the rest of the configuration still
    // applies.
    EXPECT_EQ(config.font_size, 16.0f);
  }
}

TEST(Finalize, DerivedValuesAndClamps) {
  ScratchDir dir;
  set_env("HOME", dir.path());
  // This answer is taken before the parent process and TERM_PROGRAM are looked at, so the outcome
  // does not depend on how the tests are started.
  set_env("HALVANE_MAC_LAUNCH_SOURCE", "app");
  Config c;
  for (const char* arg : {"--font-family=Base", "--font-family-italic=Slanted", "--term=", "--minimum-contrast=50",
                          "--unfocused-split-opacity=nan", "--mouse-scroll-multiplier=0", "--window-width=3",
                          "--window-height=2", "--faint-opacity=2", "--link-url=false",
                          "--working-directory=~/projects", "--command=shell:/bin/zsh"})
    ASSERT_EQ(apply_argument(c, arg), Err::None) << arg;
  // Makes sure that `finalize` meets an empty terminal name, whatever the `--term=` argument left
  // in the member.
  c.term.clear();
  finalize(c);
  EXPECT_EQ(c.font_family_bold.list, (std::vector<std::string>{"Base"}));
  // The italic family was given, so it must survive; bold and bold italic were not and take the
  // base family.
  EXPECT_EQ(c.font_family_italic.list, (std::vector<std::string>{"Slanted"}));
  EXPECT_EQ(c.font_family_bold_italic.list, (std::vector<std::string>{"Base"}));
  EXPECT_EQ(c.term, "xterm-halvane");
  EXPECT_EQ(c.minimum_contrast, 21.0);
  // NaN lands on the low end of the range, not on the 1.0 at its top.
  EXPECT_EQ(c.unfocused_split_opacity, 0.15);
  EXPECT_EQ(c.mouse_scroll_multiplier.precision, 0.01);
  EXPECT_EQ(c.window_width, 10u);
  EXPECT_EQ(c.window_height, 4u);
  EXPECT_EQ(c.faint_opacity, 1.0);
  // Turning `link-url` off removes the first link, and the list is then empty, so the built-in
  // link was its one entry.
  EXPECT_TRUE(c.link.links.empty());
  EXPECT_EQ(c.auto_update_channel, AutoUpdateChannel::tip);
  // Holds while no desktop interval is set. That setting outlives a test, which is why the test
  // that changes it puts it back to 0.
  EXPECT_EQ(c.click_repeat_interval, 500u);
  ASSERT_TRUE(c.working_directory);
  EXPECT_EQ(c.working_directory->path, dir.path().string() + "/projects");
  EXPECT_EQ(c.command->shell, "/bin/zsh");
  set_env("HALVANE_MAC_LAUNCH_SOURCE", std::nullopt);
}

TEST(Finalize, EmptyLinkListAndDefaultsDoNotFail) {
  Config c;
  // Empties the list before the built-in link is turned off. Erasing the first element of an empty
  // vector is undefined, so `finalize` has to check for it.
  ASSERT_EQ(apply_argument(c, "--link="), Err::None);
  ASSERT_EQ(apply_argument(c, "--link-url=false"), Err::None);
  finalize(c);
  EXPECT_TRUE(c.link.links.empty());
  EXPECT_TRUE(c.working_directory);
}

TEST(Finalize, ShellFromTheEnvironmentWhenStartedFromACommandLine) {
  // A value of "app" left in the environment would rule out a command line before the variables
  // below were looked at.
  set_env("HALVANE_MAC_LAUNCH_SOURCE", std::nullopt);
  set_env("SHELL", "/bin/test-shell");
  set_env("TERM_PROGRAM", "tester");
  Config c;
  // No directory is configured, so a command-line start gives `inherit`, where another start would
  // ask for the home folder.
  finalize(c, {.arg_count = 2});
  ASSERT_TRUE(c.command);
  EXPECT_EQ(c.command->shell, "/bin/test-shell");
  EXPECT_EQ(c.working_directory->tag, WorkingDirectory::Tag::inherit);
}

// The host's shell (the one its own programs run in) serves a configuration
// without `command`, however the process started; a configured one stays.
TEST(Finalize, TheHostsShellServesWhenNoCommandIsConfigured) {
  // Not a command-line start, so $SHELL is left out and the unset working directory becomes the
  // home folder. The host's shell settles the command, yet the user database is still read for
  // that folder's path.
  set_env("HALVANE_MAC_LAUNCH_SOURCE", "app");
  set_env("SHELL", "/bin/test-shell");
  set_default_shell("/bin/host-shell");
  Config c;
  finalize(c);
  ASSERT_TRUE(c.command);
  EXPECT_EQ(c.command->shell, "/bin/host-shell");
  EXPECT_EQ(c.working_directory->tag, WorkingDirectory::Tag::path) << "still the home folder";
  Config configured;
  configured.command = Command{Command::Tag::shell, {}, "/bin/configured"};
  finalize(configured);
  EXPECT_EQ(configured.command->shell, "/bin/configured");
  set_default_shell("");
  Config unset;
  finalize(unset);
  // With the host's shell withdrawn, the command comes from the user database, which may hold
  // none. The test therefore accepts any outcome but the withdrawn shell.
  EXPECT_TRUE(!unset.command || unset.command->shell != "/bin/host-shell");
  set_env("HALVANE_MAC_LAUNCH_SOURCE", std::nullopt);
}

TEST(Finalize, SidedRemapsMoveToTheFront) {
  Config c;
  for (const char* arg : {"--key-remap=ctrl=super", "--key-remap=right_alt=ctrl", "--key-remap=alt=super",
                          "--key-remap=left_shift=alt"})
    ASSERT_EQ(apply_argument(c, arg), Err::None);
  finalize(c);
  // A name without a side stands for both, so `ctrl` gives a right and a left entry. The
  // right-hand entries move to the front, the later one first, and the left-hand ones keep their
  // order, left_shift included. The later `alt` line also replaces what `right_alt` was mapped to.
  EXPECT_EQ(format_field(c, "key-remap"),
            (Lines{"right_alt=left_super", "right_ctrl=left_super", "left_ctrl=left_super", "left_alt=left_super",
                   "left_shift=left_alt"}));
}

TEST(Finalize, ClickIntervalZeroTakesTheDesktops) {
  Config c;
  c.click_repeat_interval = 0;
  set_desktop_double_click_interval(400);
  // `finalize` writes the interval into the record, so the test has to set the member to 0 again
  // before another desktop value can be taken.
  finalize(c);
  EXPECT_EQ(c.click_repeat_interval, 400u);
  // A configured interval stays.
  c.click_repeat_interval = 250;
  finalize(c);
  EXPECT_EQ(c.click_repeat_interval, 250u);
  set_desktop_double_click_interval(0);
  c.click_repeat_interval = 0;
  finalize(c);
  EXPECT_EQ(c.click_repeat_interval, 500u);  // unknown: the usual interval
}

}  // namespace
}  // namespace halvane::config
