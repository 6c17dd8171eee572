// The child's environment and argument vector as prepared before it starts.
#include "termio/subprocess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/passwd.h"
#include "termio/testing/pty_session.h"
#include "platform/testing/process_state.h"

namespace halvane::termio {
namespace {

// A line counts when the text occurs anywhere in it, so an expectation can leave out whatever
// surrounds the message.
bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The baseline is a fixed two-entry environment, so expected values such as "/usr/bin:" plus the
// program's directory can be spelled out; each test changes only the fields it is about.
ExecConfig plain_config() {
  ExecConfig c;
  c.env = {{"HOME", "/home/u"}, {"PATH", "/usr/bin"}};
  c.shell_integration = config::ShellIntegration::none;
  return c;
}

std::string exe_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink writes no terminator, which is why one byte of the buffer was held back. On failure n
  // is -1 and the text becomes empty, for which parent_dir gives an empty string too.
  buf[n > 0 ? n : 0] = '\0';
  return parent_dir(buf);
}

TEST(Subprocess, WithoutResourcesTheTerminalIsXterm256) {
  halvane::testing::LogCapture log;
  auto sub = Subprocess::init(plain_config());
  ASSERT_TRUE(sub);
  const EnvMap& env = *sub->env;
  EXPECT_EQ(env.at("TERM"), "xterm-256color");
  EXPECT_EQ(env.at("COLORTERM"), "truecolor");
  for (const char* absent : {"TERMINFO", "HALVANE_RESOURCES_DIR", "XDG_DATA_DIRS", "MANPATH"}) {
    EXPECT_EQ(env.count(absent), 0u) << absent;
  }
  EXPECT_EQ(env.at("TERM_PROGRAM"), "halvane");
  EXPECT_FALSE(env.at("TERM_PROGRAM_VERSION").empty());
  EXPECT_EQ(env.at("HALVANE_BIN_DIR"), exe_dir());
  // The program's own directory goes last, so commands found in the inherited PATH keep
  // precedence.
  EXPECT_EQ(env.at("PATH"), "/usr/bin:" + exe_dir());
  EXPECT_TRUE(has_line(log.lines(), "halvane terminfo not found, using xterm-256color"));
  // Where it was looked for, in this system's terms: no app bundle.
  EXPECT_TRUE(has_line(log.lines(), "it is looked for as share/terminfo/x/xterm-halvane in each folder from " +
                                        exe_dir() + " up, or set HALVANE_RESOURCES_DIR"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("macos"), std::string::npos) << line;
}

TEST(Subprocess, ResourcesDirectoryGivesTerminfoDataAndManualPaths) {
  struct Case {
    std::string resources, terminfo;
  };
  // terminfo is the sibling of the resources directory: its parent plus "/terminfo". A trailing
  // slash does not shift the parent ("/opt/x/halvane/" still gives "/opt/x"), and a directory
  // right under the root has the parent "/", hence the doubled slash in "//terminfo".
  for (const Case& c : std::vector<Case>{{"/D/Contents/Resources/halvane", "/D/Contents/Resources/terminfo"},
                                         {"/opt/x/halvane/", "/opt/x/terminfo"},
                                         {"/halvane", "//terminfo"}}) {
    ExecConfig config = plain_config();
    config.resources_dir = c.resources;
    auto sub = Subprocess::init(std::move(config));
    ASSERT_TRUE(sub);
    const EnvMap& env = *sub->env;
    EXPECT_EQ(env.at("TERMINFO"), c.terminfo) << c.resources;
    EXPECT_EQ(env.at("TERM"), "xterm-halvane");
    EXPECT_EQ(env.at("HALVANE_RESOURCES_DIR"), c.resources);
    // Nothing was inherited here, so the value starts with a colon; man reads that empty entry as
    // its default search path, which a bare directory would replace.
    EXPECT_EQ(env.at("MANPATH"), ":" + c.resources + "/../man");
    // Once XDG_DATA_DIRS is set, its standard defaults no longer apply, so they are written out
    // ahead of the added entry.
    EXPECT_EQ(env.at("XDG_DATA_DIRS"), "/usr/local/share:/usr/share:" + c.resources + "/..");
  }
}

TEST(Subprocess, ExistingListsAreExtended) {
  const std::string dir = exe_dir();
  struct Case {
    std::string path, want_path;
    std::optional<std::string> xdg;
    std::string want_xdg;
  };
  // PATH is compared by whole entries: a directory already listed leaves the value untouched,
  // empty entries included, while a longer name that merely begins with it does not count. An
  // empty PATH becomes the directory alone, without a colon that would add the current directory.
  // For XDG_DATA_DIRS, set but empty yields only the new entry, and unset yields the defaults
  // first.
  const std::vector<Case> cases = {
      {"a::" + dir + ":", "a::" + dir + ":", std::string(""), "/R/.."},
      {dir + "x", dir + "x:" + dir, std::string("/a:/b"), "/a:/b:/R/.."},
      {"", dir, std::nullopt, "/usr/local/share:/usr/share:/R/.."},
  };
  for (const Case& c : cases) {
    ExecConfig config = plain_config();
    config.resources_dir = "/R";
    config.env["PATH"] = c.path;
    config.env["MANPATH"] = "/m";
    if (c.xdg) config.env["XDG_DATA_DIRS"] = *c.xdg;
    auto sub = Subprocess::init(std::move(config));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->env->at("PATH"), c.want_path);
    EXPECT_EQ(sub->env->at("XDG_DATA_DIRS"), c.want_xdg);
    // With an inherited value the colon is just a separator: "/m" comes first, then the added
    // directory.
    EXPECT_EQ(sub->env->at("MANPATH"), "/m:/R/../man");
  }
}

TEST(Subprocess, ShellFeatures) {
  config::ShellIntegrationFeatures all;
  // Six bits for the six names expected below, which come out in alphabetical order, joined by
  // commas.
  all.bits = 0x3F;
  EXPECT_EQ(shell_features(all, false), "cursor:steady,path,ssh-env,ssh-terminfo,sudo,title");
  EXPECT_EQ(shell_features(all, false).size(), 50u);
  // Without a blink setting the cursor counts as blinking; the default flags leave out the ssh and
  // sudo features.
  EXPECT_EQ(shell_features(config::ShellIntegrationFeatures{}, std::nullopt), "cursor:blink,path,title");
  config::ShellIntegrationFeatures none;
  none.bits = 0;
  ExecConfig config = plain_config();
  config.shell_integration_features = none;
  config.env["HALVANE_SHELL_FEATURES"] = "inherited";
  config.env["VTE_VERSION"] = "7000";
  auto sub = Subprocess::init(std::move(config));
  ASSERT_TRUE(sub);
  // An empty feature list does not write the variable, so an inherited value survives, whereas
  // VTE_VERSION is removed.
  EXPECT_EQ(sub->env->at("HALVANE_SHELL_FEATURES"), "inherited");
  EXPECT_EQ(sub->env->count("VTE_VERSION"), 0u);
}

TEST(Subprocess, ConfiguredPairsOverrideAndWorkingDirectorySetsPwd) {
  ExecConfig config = plain_config();
  config.resources_dir = "/R";
  // With resources set TERM would be "xterm-halvane"; "dumb" winning shows that the pairs are
  // applied after the derived values.
  config.env_pairs = {{"TERM", "dumb"}, {"EXTRA", "1"}};
  config.working_directory = "/tmp";
  auto sub = Subprocess::init(std::move(config));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->env->at("TERM"), "dumb");
  EXPECT_EQ(sub->env->at("EXTRA"), "1");
  EXPECT_EQ(sub->env->at("PWD"), "/tmp");
  EXPECT_EQ(sub->cwd, "/tmp");

  ExecConfig without = plain_config();
  without.env["PWD"] = "/inherited";
  auto other = Subprocess::init(std::move(without));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->cwd.has_value());
  EXPECT_EQ(other->env->at("PWD"), "/inherited");
}

TEST(Subprocess, TooLongTerminfoPathFails) {
  ExecConfig config = plain_config();
  // The terminfo path would be 1110 bytes: the slash, 1100 letters and "/terminfo". Preparation
  // has to fail as a whole instead of passing on a shortened path.
  config.resources_dir = "/" + std::string(1100, 'a') + "/halvane";
  auto sub = Subprocess::init(std::move(config));
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error(), Error::NoSpaceLeft);
}

TEST(Subprocess, ArgumentVectors) {
  // The expected vector depends on the machine: an account without a user entry, as in some
  // containers, gets the plain sh form.
  const bool known_user = passwd::get().name.has_value();
  config::Command shell;
  shell.shell = "top";
  ExecConfig config = plain_config();
  config.command = shell;
  auto sub = Subprocess::init(std::move(config));
  ASSERT_TRUE(sub);
  if (known_user) {
    // bash skips its own startup files and is replaced by the command; exec -l puts a dash before
    // the command's argument zero, the mark of a login shell.
    EXPECT_EQ(sub->args, (std::vector<std::string>{"/bin/bash", "--noprofile", "--norc", "-c", "exec -l top"}));
  } else {
    EXPECT_EQ(sub->args, (std::vector<std::string>{"/bin/sh", "-c", "top"}));
  }

  ExecConfig direct = plain_config();
  direct.command = testing::direct({"vim", "a.txt"});
  auto d = Subprocess::init(std::move(direct));
  ASSERT_TRUE(d);
  // A direct command is passed on as given, with no shell around it.
  EXPECT_EQ(d->args, (std::vector<std::string>{"vim", "a.txt"}));

  ExecConfig fallback = plain_config();
  auto f = Subprocess::init(std::move(fallback));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->args.back(), known_user ? "exec -l sh" : "sh");
}

// The shell command runs as the user's login shell: a real start, whose
// shell finds its login profile (whichever of the three its kind reads).
TEST(Subprocess, TheShellCommandRunsAsALoginShellThatReadsTheProfile) {
  const bool known_user = passwd::get().name.has_value();
  halvane::testing::ScratchDir home;
  for (const char* profile : {".profile", ".bash_profile", ".zprofile"})
    home.write(profile, "export HALVANE_LOGIN_PROFILE=ran\n");
  testing::SessionOptions o;
  o.command = config::Command{.tag = config::Command::Tag::shell, .argv = {}, .shell = "sh"};
  o.home = home.path();
  o.env_pairs = {{"SHELL", "/bin/sh"}, {"PS1", "$ "}};
  testing::Session s(o);
  ASSERT_TRUE(s.started());
  // The terminal echoes the typed line, but that has "${" after "profile:", so only the shell's
  // expanded answer can match the texts waited for.
  s.type("echo \"profile:${HALVANE_LOGIN_PROFILE:-none}.\"\r");
  // The answer, whichever it is; without a user entry the command runs in a
  // plain shell, as no login.
  ASSERT_TRUE(test_wait::until([&] {
    const std::string screen = s.screen();
    return screen.find("profile:ran.") != std::string::npos || screen.find("profile:none.") != std::string::npos;
  }, "the shell's answer")) << s.screen();
  EXPECT_NE(s.screen().find(known_user ? "profile:ran." : "profile:none."), std::string::npos) << s.screen();
}

TEST(Subprocess, ParentDirectory) {
  EXPECT_EQ(parent_dir("/a/b/c"), "/a/b");
  EXPECT_EQ(parent_dir("/a/b/"), "/a");
  EXPECT_EQ(parent_dir("/a"), "/");
  EXPECT_EQ(parent_dir("a"), "");
}

}  // namespace
}  // namespace halvane::termio
