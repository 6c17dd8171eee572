// Which shells are integrated, the variables they get and the rewritten
// commands, against the build's own resources directory.
#include "termio/shell_integration.h"

#include <gtest/gtest.h>

#include "platform/testing/process_state.h"
#include "termio/subprocess.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using config::ShellIntegration;
using testing::direct;

// The string form of a command, which the integration has to split into words itself; `direct`
// gives the argv form.
config::Command shell(std::string text) {
  config::Command c;
  c.tag = config::Command::Tag::shell;
  c.shell = std::move(text);
  return c;
}

// Matches any part of a captured line, so whatever surrounds the message does not matter.
bool logged(const halvane::testing::LogCapture& log, const std::string& text) {
  for (const std::string& l : log.lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Three separate ways to end with success but no command. The map is checked right after the
// first, since a disabled integration must not write a single variable.
TEST(ShellIntegration, DisabledAndUndetectedLeaveTheCommand) {
  halvane::testing::LogCapture log;
  EnvMap env;
  auto none = setup_shell_integration(ShellIntegration::none, testing::resources_dir(), shell("bash"), env);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(env.empty());
  EXPECT_TRUE(logged(log, "shell integration disabled by configuration"));

  auto sh = setup_shell_integration(ShellIntegration::detect, testing::resources_dir(), shell("sh"), env);
  ASSERT_TRUE(sh);
  EXPECT_FALSE(sh->has_value());
  EXPECT_TRUE(logged(log, "shell could not be detected, no automatic shell integration will be injected"));

  // Naming bash in the setting bypasses detection, which leaves the missing directory as the only
  // reason to decline.
  auto no_dir = setup_shell_integration(ShellIntegration::bash, std::nullopt, shell("bash"), env);
  ASSERT_TRUE(no_dir);
  EXPECT_FALSE(no_dir->has_value());
  EXPECT_TRUE(logged(log, "no resources dir set, shell integration disabled"));
}

// The name must match in full, so "nushell" and "bash5" are unknown although they resemble known
// shells. The quoted path shows that the string form is split first: its quotes go, the blank
// stays inside the word, and the last component is zsh.
TEST(ShellIntegration, Detection) {
  struct Case {
    config::Command command;
    std::optional<Shell> want;
  };
  const std::vector<Case> cases = {
      {direct({"/usr/local/bin/zsh"}), Shell::zsh},
      {direct({"/bin/bash"}), Shell::bash},
      {direct({"/opt/homebrew/bin/bash"}), Shell::bash},
      {direct({"nushell"}), std::nullopt},
      {direct({"bash5"}), std::nullopt},
      {direct({"/usr/bin/nu"}), Shell::nushell},
      {direct({"elvish"}), Shell::elvish},
      {shell("fish --login"), Shell::fish},
      {shell("\"/opt/my dir/zsh\" -l"), Shell::zsh},
      {shell(""), std::nullopt},
  };
  for (const Case& c : cases) {
    // Prints whichever form the case uses, as argv is empty for the string form.
    EXPECT_EQ(detect_shell(c.command), c.want) << (c.command.argv.empty() ? c.command.shell : c.command.argv[0]);
  }
}

// Each argument takes a different route: --norc ends up in the inject value, --rcfile and its file
// in a variable of their own, and -l stays in the command. The result is in string form although
// the input was argv.
TEST(ShellIntegration, BashGetsPosixModeAndTheScript) {
  halvane::testing::ScratchDir home;
  // The home directory is looked up in the process and not in `env`, so HOME is set there. The map
  // has no HISTFILE, which is what leads to the history path expected below.
  halvane::testing::set_env("HOME", home.path());
  EnvMap env{{"ENV", "/user/env.sh"}};
  auto r = setup_shell_integration(ShellIntegration::detect, testing::resources_dir(),
                                   direct({"bash", "--norc", "--rcfile", "/tmp/rc", "-l"}), env);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->shell, Shell::bash);
  EXPECT_EQ((*r)->command.tag, config::Command::Tag::shell);
  EXPECT_EQ((*r)->command.shell, "bash --posix -l");
  EXPECT_EQ(env.at("HALVANE_BASH_INJECT"), "1 --norc");
  EXPECT_EQ(env.at("HALVANE_BASH_RCFILE"), "/tmp/rc");
  EXPECT_EQ(env.at("HALVANE_BASH_ENV"), "/user/env.sh");
  EXPECT_EQ(env.at("ENV"), testing::resources_dir() + "/shell-integration/bash/halvane.bash");
  EXPECT_EQ(env.at("HISTFILE"), home.path().string() + "/.bash_history");
  EXPECT_EQ(env.at("HALVANE_BASH_UNEXPORT_HISTFILE"), "1");
}

// The "--" case has a "-c" after it and is still integrated, because option checks end at that
// word. With --noprofile the option leaves the command as --norc does.
TEST(ShellIntegration, BashArgumentRules) {
  struct Case {
    config::Command command;
    std::optional<std::string> want;  // none: not integrated
  };
  const std::vector<Case> cases = {
      {direct({"bash", "-c", "echo x"}), std::nullopt},
      {direct({"bash", "-ic", "echo x"}), std::nullopt},
      {direct({"bash", "--posix"}), std::nullopt},
      {direct({"bash", "--", "-c", "x"}), "bash --posix -- -c x"},
      // An argument with blanks stays one word for the shell.
      {direct({"bash", "my script.sh"}), "bash --posix 'my script.sh'"},
      {shell("bash --noprofile -l"), "bash --posix -l"},
  };
  for (const Case& c : cases) {
    // A HISTFILE set beforehand makes the setup skip its history step, so the checks below can
    // show that the user's value survives and no unexport mark is added.
    EnvMap env{{"HISTFILE", "/mine"}};
    auto r = setup_shell_integration(ShellIntegration::bash, testing::resources_dir(), c.command, env);
    ASSERT_TRUE(r);
    if (!c.want) {
      // Indexing argv is valid here because the cases without a wanted command are all in argv
      // form with at least two words.
      EXPECT_FALSE(r->has_value()) << c.command.argv[1];
      EXPECT_EQ(env.count("ENV"), 0u);
      continue;
    }
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->command.shell, *c.want);
    EXPECT_EQ(env.at("HISTFILE"), "/mine");
    EXPECT_EQ(env.count("HALVANE_BASH_UNEXPORT_HISTFILE"), 0u);
  }
}

// Each " --norc" is 7 bytes after the leading "1": four make 29, within the limit of 32, and a
// fifth would make 36. Going over is an error, not a quiet "not integrated".
TEST(ShellIntegration, BashInjectValueIsBounded) {
  EnvMap env{{"HISTFILE", "/h"}};
  auto four = setup_shell_integration(ShellIntegration::bash, testing::resources_dir(),
                                      direct({"bash", "--norc", "--norc", "--norc", "--norc"}), env);
  ASSERT_TRUE(four);
  EXPECT_EQ(env.at("HALVANE_BASH_INJECT"), "1 --norc --norc --norc --norc");
  auto five = setup_shell_integration(ShellIntegration::bash, testing::resources_dir(),
                                      direct({"bash", "--norc", "--norc", "--norc", "--norc", "--norc"}), env);
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), Error::WriteFailed);
}

// The scratch directory has no zsh directory in it, so opening fails after the user's value was
// copied but before ZDOTDIR is replaced. Both variables therefore hold the user's path.
TEST(ShellIntegration, ZshKeepsTheUserDirectoryWhenOursIsMissing) {
  halvane::testing::LogCapture log;
  halvane::testing::ScratchDir fake;
  EnvMap env{{"ZDOTDIR", "/user/zdot"}};
  auto r = setup_shell_integration(ShellIntegration::detect, fake.path(), direct({"zsh"}), env);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(env.at("HALVANE_ZSH_ZDOTDIR"), "/user/zdot");
  EXPECT_EQ(env.at("ZDOTDIR"), "/user/zdot");
  EXPECT_TRUE(logged(log, "unable to open " + fake.path().string() + "/shell-integration/zsh: error.FileNotFound"));

  EnvMap real;
  auto ok = setup_shell_integration(ShellIntegration::detect, testing::resources_dir(), direct({"zsh", "-l"}), real);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ((*ok)->command.argv, (std::vector<std::string>{"zsh", "-l"}));
  EXPECT_EQ(real.at("ZDOTDIR"), testing::resources_dir() + "/shell-integration/zsh");
  // A map without ZDOTDIR gets no saved copy, so the variable's absence shows that the user had
  // none.
  EXPECT_EQ(real.count("HALVANE_ZSH_ZDOTDIR"), 0u);
}

// Runs through Subprocess::init, so it checks the final environment. The last entry, the parent of
// the resources directory, is not one that setup_xdg_data_dirs writes; what matters is that the
// integration directory still comes first.
TEST(ShellIntegration, FishPutsTheIntegrationFirstInDataDirs) {
  ExecConfig config;
  config.env = {{"HOME", "/h"}};
  config.command = direct({"fish"});
  config.resources_dir = testing::resources_dir();
  auto sub = Subprocess::init(std::move(config));
  ASSERT_TRUE(sub);
  const std::string r = testing::resources_dir();
  EXPECT_EQ(sub->env->at("XDG_DATA_DIRS"), r + "/shell-integration:/usr/local/share:/usr/share:" + r + "/..");
  EXPECT_EQ(sub->env->at("HALVANE_SHELL_INTEGRATION_XDG_DIR"), r + "/shell-integration");
}

// The text after --execute contains blanks and a star, so it must come out quoted as one word,
// ahead of the user's own arguments.
TEST(ShellIntegration, Nushell) {
  EnvMap env;
  auto r = setup_shell_integration(ShellIntegration::detect, testing::resources_dir(), direct({"nu", "-l"}), env);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->command.shell, "nu --execute 'use halvane *' -l");

  EnvMap lsp;
  auto g = setup_shell_integration(ShellIntegration::detect, testing::resources_dir(), direct({"nu", "--lsp"}), lsp);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->has_value());
  // The variables are there even though the command was declined, because the nushell setup writes
  // them before it reads the arguments.
  EXPECT_EQ(lsp.count("HALVANE_SHELL_INTEGRATION_XDG_DIR"), 1u);
  EXPECT_EQ(lsp.count("XDG_DATA_DIRS"), 1u);
}

TEST(ShellIntegration, WordSplitting) {
  using W = std::vector<std::string>;
  EXPECT_EQ(split_words("  a\tb\n c\r"), (W{"a", "b", "c"}));
  EXPECT_EQ(split_words("\"a b\" c"), (W{"a b", "c"}));
  // The input is a, two backslashes, then a quoted "b c". The pair shrinks to one backslash and
  // the quote still groups, giving a single word.
  EXPECT_EQ(split_words("a\\\\\"b c\""), (W{"a\\b c"}));
  // One backslash before the quote makes it a literal character, so no group is opened.
  EXPECT_EQ(split_words("a\\\"b"), (W{"a\"b"}));
  // A backslash with no double quote after it is kept, and single quotes are ordinary characters,
  // so the blank between them still separates.
  EXPECT_EQ(split_words("a\\b 'c d'"), (W{"a\\b", "'c", "d'"}));
  EXPECT_EQ(split_words(""), W{});
}

}  // namespace
}  // namespace halvane::termio
