/*
 * Tests the argument scan, the resources search, the open-files limit and whole start-ups through
 * halvane_init. The scan and the search are called directly, the search against a scratch folder
 * tree. Whatever changes the process, such as limits, environment, signal handling or the global
 * record, runs in a child, so one test cannot affect the next. The child reports through its exit
 * code, with a different number for each failed step, or through printed "key=value" lines that
 * the parent looks for.
 */
#include "platform/global.h"

#include <gtest/gtest.h>
#include <libintl.h>
#include <signal.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "halvane.h"
#include "platform/identity.h"
#include "platform/testing/process_state.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace halvane::global {
namespace {

using halvane::testing::run_in_child;
using halvane::testing::ScratchDir;
using halvane::testing::set_env;

// An empty optional is also a valid answer of the scan, so a refusal is reported by the
// expectation before it is folded into the same value.
std::optional<StartAction> scan_ok(std::vector<const char*> args) {
  auto result = scan_start_action(args);
  EXPECT_TRUE(result.ok()) << error_name(result.error());
  return result.ok() ? *result : std::nullopt;
}

TEST(StartActions, ScanOfProcessArguments) {
  // Help is just remembered, so the later action replaces it.
  EXPECT_EQ(scan_ok({"prog", "--help", "+list-fonts"}), StartAction::list_fonts);
  EXPECT_EQ(scan_ok({"prog", "+list-fonts", "--version"}), StartAction::version);
  // "-e" comes before any action, so the scan stops there: the help request is dropped and
  // "+list-fonts" is not looked at.
  EXPECT_EQ(scan_ok({"prog", "-h", "-e", "+list-fonts"}), std::nullopt);
  EXPECT_EQ(scan_ok({"prog", "-h"}), StartAction::help);
  // Here the action is already found, so "-e" does not stop the scan and the later "--help" has no
  // effect.
  EXPECT_EQ(scan_ok({"prog", "+show-config", "-e", "--help"}), StartAction::show_config);
  EXPECT_EQ(scan_ok({"prog", "", "plain"}), std::nullopt);
  // The scan does not skip the first argument, so an action is accepted there too.
  EXPECT_EQ(scan_ok({"+toggle-quick-terminal"}), StartAction::toggle_quick_terminal);
}

// The text after "+" must equal a name in full: an empty name, a "=x" suffix and a capital letter
// are all refused.
TEST(StartActions, RefusedArguments) {
  struct Case {
    std::vector<const char*> args;
    Error error;
  } cases[] = {
      {{"prog", "+list-fonts", "+show-config"}, Error::MultipleActions},
      {{"prog", "+"}, Error::InvalidAction},
      {{"prog", "+bogus"}, Error::InvalidAction},
      {{"prog", "+version=x"}, Error::InvalidAction},
      {{"prog", "+Version"}, Error::InvalidAction},
  };
  for (const auto& c : cases) {
    auto result = scan_start_action(c.args);
    ASSERT_FALSE(result.ok()) << c.args[1];
    EXPECT_EQ(result.error(), c.error) << c.args[1];
  }
}

TEST(StartActions, NamesRoundTrip) {
  // The bound is the last enumerator, so an action added after it needs the bound moved. A name
  // outside the length limits of the lookup, or a duplicate of an earlier one, would fail here.
  for (int i = 0; i <= static_cast<int>(StartAction::toggle_quick_terminal); ++i) {
    auto action = static_cast<StartAction>(i);
    EXPECT_EQ(start_action_from_name(start_action_name(action)), action);
  }
}

TEST(ResourcesDir, FoundUpwardFromTheExecutable) {
  // The trees hold terminfo entries but no "halvane" folder, as the entry alone marks a hit. The
  // first search climbs from usr/bin to usr, the second from App/Contents/MacOS through
  // App/Contents to App.
  ScratchDir dir;
  dir.write("usr/share/terminfo/x/xterm-halvane", "");
  dir.write("usr/bin/dovrin", "");
  dir.write("App/Contents/Resources/terminfo/x/xterm-halvane", "");
  dir.write("App/Contents/MacOS/dovrin", "");

  auto share = find_resources_dir_from(dir.path().string() + "/usr/bin/dovrin");
  ASSERT_TRUE(share.ok());
  EXPECT_EQ(*share, dir.path().string() + "/usr/share/halvane");

  auto bundle = find_resources_dir_from(dir.path().string() + "/App/Contents/MacOS/dovrin");
  ASSERT_TRUE(bundle.ok());
  EXPECT_EQ(*bundle, dir.path().string() + "/App/Contents/Resources/halvane");

  // Nothing exists at this path: the walk works on the text of the path and needs no real
  // executable. It climbs past the scratch folder up to the root, so the result also relies on no
  // terminfo entry lying in the folders above.
  auto none = find_resources_dir_from(dir.path().string() + "/elsewhere/bin/dovrin");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
}

TEST(ResourcesDir, TooLongAPathIsNoSpaceLeft) {
  // The first folder tried, with its 1100-letter part, already exceeds the 1024-byte path limit,
  // so the search fails before it looks at the disk.
  std::string deep = "/" + std::string(1100, 'd') + "/bin/dovrin";
  auto result = find_resources_dir_from(deep);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::NoSpaceLeft);
}

TEST(OpenFiles, RaisedToTheMaximumAndOriginalKept) {
  auto run = run_in_child([] {
    // Needs a hard limit of at least 4096 to begin with, or the child ends with 10. Lowering the
    // hard limit cannot be undone without privileges, one more reason for the child.
    struct rlimit limit{256, 4096};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    auto before = raise_open_files_limit();
    if (!before || before->current != 256 || before->maximum != 4096) return 11;
    getrlimit(RLIMIT_NOFILE, &limit);
    // The maximum is finite, so a single try must take the soft limit from 256 straight to 4096.
    return limit.rlim_cur == 4096 ? 0 : 12;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Start-up in a child with the given environment; prints what it recorded.
testing::ChildRun start_up(std::vector<const char*> args, std::optional<std::string> resources,
                           std::optional<std::string> log = "stderr") {
  return run_in_child([&] {
    set_env("HALVANE_LOG", log);
    set_env("HALVANE_RESOURCES_DIR", resources);
    set_env("LANG", "C.UTF-8");
    // Goes through the public entry point, so the status and the error line are covered along with
    // GlobalState::init.
    int status = halvane_init(args.size(), const_cast<char**>(args.data()));
    printf("status=%d\n", status);
    printf("resources=%s\n", state.resources_path ? state.resources_path->c_str() : "(none)");
    printf("action=%s\n", state.start_action ? start_action_name(*state.start_action) : "(none)");
    // A null directory asks for the current binding and changes nothing.
    const char* domain = bindtextdomain(kEngineIdentifier, nullptr);
    printf("locale_dir=%s\n", domain ? domain : "(none)");
    struct sigaction current{};
    // A null new action just reads the current handling.
    sigaction(SIGPIPE, nullptr, &current);
    printf("sigpipe_ignored=%d\n", current.sa_handler == SIG_IGN);
    return 0;
  });
}

TEST(StartUp, LogsTheBuildAndUsesTheResourcesVariable) {
  // The directory need not exist, since a value from the environment is taken as it is. Its parent
  // gives the locale folder: "/opt/halvane/res" leads to "/opt/halvane/locale".
  auto run = start_up({"prog", "+list-themes"}, "/opt/halvane/res");
  EXPECT_NE(run.out.find("status=0\n"), std::string::npos);
  EXPECT_NE(run.out.find("resources=/opt/halvane/res\n"), std::string::npos);
  EXPECT_NE(run.out.find("action=list-themes\n"), std::string::npos);
  EXPECT_NE(run.out.find("locale_dir=/opt/halvane/locale\n"), std::string::npos);
  EXPECT_NE(run.out.find("sigpipe_ignored=1\n"), std::string::npos);
  // Lines whose ending depends on the build are given as prefixes, the fixed ones with their line
  // break.
  const char* lines[] = {"info: halvane version=", "info: halvane build optimize=", "info: runtime=.none\n",
                         "info: font_backend=", "info: renderer=renderer.generic.Renderer(",
                         "info: tarnel default backend=epoll\n"};
  size_t at = 0;
  for (const char* line : lines) {
    // Searching from the previous hit checks the order as well as the presence.
    size_t found = run.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.err;
    at = found;
  }
}

TEST(StartUp, RefusedArgumentsReturnOneWithTheErrorLine) {
  auto run = start_up({"prog", "+list-fonts", "+show-config"}, std::nullopt);
  EXPECT_NE(run.out.find("status=1\n"), std::string::npos);
  // The line reaches standard error because the sinks are read from the environment before the
  // arguments are scanned.
  EXPECT_NE(run.err.find("error: failed to initialize halvane error=error.MultipleActions\n"), std::string::npos)
      << run.err;
  auto invalid = start_up({"prog", "+"}, std::nullopt);
  EXPECT_NE(invalid.err.find("error: failed to initialize halvane error=error.InvalidAction\n"), std::string::npos);
}

TEST(StartUp, EmptyResourcesVariableCountsAsUnset) {
  // Unset, the folder is the one found upward from the binary by the
  // terminfo entry (the build lays one out), or none.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // Computes the expected answer with the same walk, so the test holds whether or not the build
  // has laid out a terminfo entry.
  auto walked = find_resources_dir_from(exe);
  ASSERT_TRUE(walked);
  auto run = start_up({"prog"}, "");
  EXPECT_NE(run.out.find("status=0\n"), std::string::npos);
  // The fallback text matches what start_up prints for a missing path.
  EXPECT_NE(run.out.find("resources=" + walked->value_or("(none)") + "\n"), std::string::npos) << run.out;
}

TEST(StartUp, ResourcesWithoutParentOnlyWarns) {
  // "res" has no slash and therefore no parent to hold a locale folder; the binding is refused,
  // but start-up goes on and returns 0.
  auto run = start_up({"prog"}, "res");
  EXPECT_NE(run.out.find("status=0\n"), std::string::npos);
  EXPECT_NE(run.err.find("warning: failed to init i18n, translations will not be available "
                         "err=error.InvalidResourcesDir\n"),
            std::string::npos)
      << run.err;
}

TEST(StartUp, DefaultSinksWriteNothingToStandardError) {
  const testing::SystemLogSocket daemon;
  // An unset variable and an unrecognized word must both lead to the default sinks.
  for (std::optional<std::string> log : {std::optional<std::string>{}, std::optional<std::string>{"bogus"}}) {
    auto run = start_up({"prog"}, "/opt/res", log);
    EXPECT_NE(run.out.find("status=0\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

// Stands in for the system log in the child: the priority, a bar and the text, one message to a
// line.
void print_syslog(int priority, const char* text) { printf("%d|%s\n", priority, text); }

TEST(StartUp, DefaultSinksSendTheBuildLinesToTheSystemLog) {
  auto run = run_in_child([] {
    // Set before start-up, because the build lines are logged during it.
    log::set_syslog_writer(print_syslog);
    set_env("HALVANE_LOG", std::nullopt);
    set_env("HALVANE_RESOURCES_DIR", "/opt/res");
    set_env("LANG", "C.UTF-8");
    const char* args[] = {"prog", nullptr};
    return halvane_init(1, const_cast<char**>(args));
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // The expected number is the bare level, with no facility added.
  const std::string info = std::to_string(LOG_INFO) + "|";
  const std::string lines[] = {info + "halvane version=", info + "halvane build optimize=", info + "runtime=.none\n",
                               info + "font_backend=", info + "renderer=", info + "tarnel default backend=epoll\n",
                               info + "os_locale: setlocale from env result=C.UTF-8\n"};
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = run.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.out;
    at = found;
  }
}

TEST(StartUp, SecondCallIsHarmlessAndLeaksNothing) {
  auto run = run_in_child([] {
    set_env("HALVANE_LOG", "false");
    set_env("HALVANE_RESOURCES_DIR", "/opt/first/res");
    const char* args[] = {"prog", nullptr};
    if (halvane_init(1, const_cast<char**>(args)) != 0) return 10;
    auto first_limit = state.open_files_limit;
    // The changed variable shows whether the second call rebuilt the record. GlobalState::init
    // would take the new path, so after a success halvane_init must return 0 without running it
    // again.
    set_env("HALVANE_RESOURCES_DIR", "/opt/second/res");
    if (halvane_init(1, const_cast<char**>(args)) != 0) return 11;
    // The second call leaves the first start-up in place.
    if (state.resources_path != "/opt/first/res") return 12;
    // Presence is compared first, so the next line can read both limits.
    if (first_limit.has_value() != state.open_files_limit.has_value()) return 13;
    if (first_limit && first_limit->current != state.open_files_limit->current) return 14;
#ifdef __SANITIZE_ADDRESS__
    // Reports leaks through its return value and lets the child go on to its own exit code.
    if (__lsan_do_recoverable_leak_check() != 0) return 15;
#endif
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(StartUp, AFailedStartUpCanBeTriedAgain) {
  auto run = run_in_child([] {
    set_env("HALVANE_LOG", "false");
    set_env("HALVANE_RESOURCES_DIR", "/opt/res");
    const char* refused[] = {"prog", "+", nullptr};
    // A refused "+" must return 1 and leave start-up open: unlike after a success, the next call
    // has to do the work.
    if (halvane_init(2, const_cast<char**>(refused)) != 1) return 10;
    const char* args[] = {"prog", "+version", nullptr};
    if (halvane_init(2, const_cast<char**>(args)) != 0) return 11;
    // Shows that the second call really scanned its own arguments and did not return early.
    if (state.start_action != StartAction::version) return 12;
    // The count includes the program name.
    if (process_args().size() != 2) return 13;
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace halvane::global
