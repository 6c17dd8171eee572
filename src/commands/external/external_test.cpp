#include "commands/external/external.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "held_program.h"
#include "test_support.h"
#include "test_wait.h"
#include "xvfb.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

using dovrin_test::ScopedEnv;

// A folder of stub programs that record their arguments and working
// directory, put first (or alone) on PATH.
class Stubs {
 public:
  explicit Stubs(bool alone = true)
      : path_("PATH", alone ? bin().string() : bin().string() + ":" + std::getenv("PATH")),
        home_("HOME", (dir_ / "home").string()),
        zdotdir_("ZDOTDIR", (dir_ / "home").string()),
        data_home_("XDG_DATA_HOME", (dir_ / "data").string()) {
    fs::create_directories(dir_ / "home");
    // The user's login shell looks for tools too, and a system profile
    // (bash's and sh's /etc/profile) sets a search path of its own.
    for (const char* profile : {".zprofile", ".profile", ".bash_profile"})
      dovrin_test::write_file(dir_ / "home" / profile, "PATH='" + bin().string() + "':\"$PATH\"; export PATH\n");
  }

  // `exit_with` is an exit code, or "kill" for a stub that ends by a signal.
  void add(const std::string& name, const std::string& exit_with = "0") {
    std::string log = (dir_ / name).string();
    dovrin_test::write_file(bin() / name,
                            "#!/bin/sh\n"
                            ": > '" + log + ".args'\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log + ".args'; done\n"
                            "printf '%s' \"$PWD\" > '" + log + ".cwd'\n"
                            ": > '" + log + ".done'\n" +
                                (exit_with == "kill" ? "kill -9 $$\n" : "exit " + exit_with + "\n"));
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  bool ran(const std::string& name) const { return fs::exists(dir_ / (name + ".done")); }

  // Waits for a stub that was started without being waited for.
  bool await(const std::string& name) const {
    return test_wait::until([&] { return ran(name); }, 20ms);
  }

  Args args(const std::string& name) const {
    std::string raw = dovrin_test::read_file(dir_ / (name + ".args"));
    Args args;
    for (std::size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(raw.substr(start, end - start));
    return args;
  }
  std::string cwd(const std::string& name) const { return dovrin_test::read_file(dir_ / (name + ".cwd")); }

  const fs::path& dir() const { return dir_.path(); }
  fs::path bin() const { return dir_ / "bin"; }

 private:
  dovrin_test::TempDir dir_;
  ScopedEnv path_;
  ScopedEnv home_, zdotdir_, data_home_;
};

// The error's text, or "<no error>" when the call succeeds.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& e) {
    return e.text();
  }
  return "<no error>";
}

TEST(ExternalTest, EditorIdsAreExact) {
  Stubs stubs;
  stubs.add("code");
  EXPECT_EQ(error_of([] { open_in_editor("/x", "VSCode"); }), "unsupported editor: VSCode");
  EXPECT_FALSE(stubs.ran("code"));
}

TEST(ExternalTest, EditorToolGetsThePathAsOneArgument) {
  Stubs stubs;
  stubs.add("code");
  stubs.add("gio");
  open_in_editor("-my project dir", "vscode");
  EXPECT_EQ(stubs.args("code"), (Args{"--", "-my project dir"}));
  EXPECT_FALSE(stubs.ran("gio"));
}

TEST(ExternalTest, EditorFallsBackToItsDesktopEntryAndSaysWhenItCannotStart) {
  struct Case {
    std::string editor, tool_exit, gio_exit;
    bool desktop_file;
    std::string error;
  } cases[] = {
      {"zed", "", "0", true, "<no error>"},  // tool missing
      {"zed", "1", "1", true, "Could not start the editor Zed: gio launch \"dev.zed.Zed.desktop\" failed: exit code Some(1)"},
      {"cursor", "", "kill", true, "Could not start the editor Cursor: gio launch \"cursor.desktop\" failed: exit code None"},
      // Nothing of the editor on this machine: no success is reported.
      {"vscode", "", "0", false,
       "Could not start the editor Visual Studio Code: it is not installed (no \"code\" command and no code.desktop "
       "entry)"},
      {"vscode", "3", "0", false,
       "Could not start the editor Visual Studio Code: \"code\" failed: exit code Some(3), and there is no "
       "code.desktop entry"},
  };
  const std::map<std::string, std::pair<std::string, std::string>> tools = {
      {"zed", {"zed", "dev.zed.Zed.desktop"}}, {"cursor", {"cursor", "cursor.desktop"}},
      {"vscode", {"code", "code.desktop"}}};
  for (const auto& c : cases) {
    Stubs stubs;
    auto [tool, desktop_id] = tools.at(c.editor);
    if (!c.tool_exit.empty()) stubs.add(tool, c.tool_exit);
    stubs.add("gio", c.gio_exit);
    fs::path desktop = stubs.dir() / "data/applications" / desktop_id;
    if (c.desktop_file) dovrin_test::write_file(desktop, "[Desktop Entry]\n");
    fs::create_directories(stubs.dir() / "proj");

    EXPECT_EQ(error_of([&] { open_in_editor((stubs.dir() / "proj").string(), c.editor); }), c.error) << c.editor;
    if (c.desktop_file) {
      EXPECT_EQ(stubs.args("gio"), (Args{"launch", desktop.string(), (stubs.dir() / "proj").string()}));
    } else {
      EXPECT_FALSE(stubs.ran("gio"));
    }
  }
}

// The login shell may find the tool where this process's search path does
// not look; it is run from there, and a tool the shell only names (a
// function, as an alias is for zsh) that cannot be started is reported, not
// taken for a success.
TEST(ExternalTest, EditorToolIsRunWhereTheLoginShellFindsIt) {
  Stubs stubs;
  const fs::path elsewhere = stubs.dir() / "elsewhere";
  fs::create_directories(elsewhere);
  dovrin_test::write_file(elsewhere / "code", "#!/bin/sh\nprintf '%s' \"$2\" > '" + (stubs.dir() / "code.arg").string() + "'\n");
  fs::permissions(elsewhere / "code", fs::perms::owner_all);
  for (const char* profile : {".zprofile", ".profile", ".bash_profile"})
    dovrin_test::write_file(stubs.dir() / "home" / profile, "PATH='" + elsewhere.string() + "':$PATH\n");
  open_in_editor("/some/project", "vscode");
  EXPECT_EQ(dovrin_test::read_file(stubs.dir() / "code.arg"), "/some/project");

  fs::remove(elsewhere / "code");
  for (const char* profile : {".zprofile", ".profile", ".bash_profile"})
    dovrin_test::write_file(stubs.dir() / "home" / profile, "code() { true; }\n");
  EXPECT_EQ(error_of([] { open_in_editor("/some/project", "vscode"); }),
            "Could not start the editor Visual Studio Code: \"code\" could not be run: No such file or directory (os "
            "error 2)");
}

// Every terminal of the table gets an argv whose command part, run as is,
// changes into the folder and runs the command there.
TEST(ExternalTest, EveryTerminalRunsTheCommandInTheFolder) {
  for (const std::string& name : terminal_names()) {
    Stubs stubs;
    stubs.add(name);
    fs::path folder = stubs.dir() / "it's a \"dir\"";
    fs::create_directories(folder);
    open_terminal_with_command(folder.string(), name, "pwd > ran.txt; printf '%s' \"$1\" >> ran.txt");
    ASSERT_TRUE(stubs.await(name)) << name;
    EXPECT_EQ(stubs.cwd(name), folder.string()) << name;

    Args args = stubs.args(name);
    auto shell = std::find(args.begin(), args.end(), login_shell());
    ASSERT_NE(shell, args.end()) << name;
    Args command(shell, args.end());
    ASSERT_EQ(command.size(), 4u) << name;
    EXPECT_EQ(command[3].rfind(command_line_in(folder.string(), ""), 0), 0u) << name;
    // Run it from elsewhere, with no terminal: the trailing interactive shell
    // reads end-of-file at once.
    auto result = dovrin_test::run_program(command);
    EXPECT_EQ(result.exit_code, 0) << name;
    EXPECT_EQ(dovrin_test::read_file(folder / "ran.txt"), folder.string() + "\n") << name;
  }
}

TEST(ExternalTest, TerminalNamesAreLookedUpInTheTable) {
  Stubs stubs;
  stubs.add("foot");
  stubs.add("xterm");
  fs::create_directories(stubs.dir() / "proj");
  std::string proj = (stubs.dir() / "proj").string();

  EXPECT_EQ(error_of([&] { open_in_terminal(proj, "iTerm"); }), "unsupported terminal: iTerm");
  EXPECT_EQ(error_of([&] { open_terminal_with_command(proj, "xterm; rm -rf /", "ls"); }),
            "unsupported terminal: xterm; rm -rf /");

  open_in_terminal(proj, "");  // the first installed one of the table
  ASSERT_TRUE(stubs.await("foot"));
  EXPECT_EQ(stubs.args("foot"), Args{"--working-directory=" + proj});
  EXPECT_FALSE(stubs.ran("xterm"));
}

// Debian's x-terminal-emulator is the user's own choice of terminal, so it
// goes before any terminal the table names.
TEST(ExternalTest, DebiansTerminalChoiceComesFirst) {
  Stubs stubs;
  for (const char* name : {"gnome-terminal", "xterm", "x-terminal-emulator"}) stubs.add(name);
  fs::create_directories(stubs.dir() / "proj");
  std::string proj = (stubs.dir() / "proj").string();
  EXPECT_EQ(terminal_names().front(), "x-terminal-emulator");

  open_in_terminal(proj, "Terminal");
  ASSERT_TRUE(stubs.await("x-terminal-emulator"));
  EXPECT_EQ(stubs.args("x-terminal-emulator"), Args{});
  EXPECT_EQ(stubs.cwd("x-terminal-emulator"), proj);
  EXPECT_FALSE(stubs.ran("gnome-terminal"));
  EXPECT_FALSE(stubs.ran("xterm"));
}

// With none of the tools on the search path, every open says what it tried
// and what to install instead of failing silently or with a bare errno.
TEST(ExternalTest, OpensSayWhatWasTriedWhenNothingIsInstalled) {
  Stubs stubs;
  dovrin_test::write_file(stubs.dir() / "site/index.html", "<html>");
  const std::string site = (stubs.dir() / "site").string();
  std::string all_terminals;
  for (const std::string& name : terminal_names()) all_terminals += (all_terminals.empty() ? "" : ", ") + name;
  struct Case {
    std::function<void()> open;
    std::string error;
  } cases[] = {
      {[] { open_url("https://example.org/x"); },
       "Could not open https://example.org/x: tried xdg-open and gio; install xdg-utils"},
      {[] { open_url("http://localhost:3000"); },
       "Could not open http://localhost:3000: tried xdg-open and gio; install xdg-utils"},
      {[&] { open_in_finder(site); },
       "Could not open " + site + ": tried the file manager over D-Bus, xdg-open and gio; install xdg-utils"},
      {[&] { open_index_html(site); },
       "Could not open " + site + "/index.html: tried xdg-open and gio; install xdg-utils"},
      {[&] { open_in_terminal(site, "Terminal"); },
       "Could not open a terminal: tried " + all_terminals + "; install a terminal emulator (for example xterm)"},
      {[&] { open_in_terminal(site, ""); },
       "Could not open a terminal: tried " + all_terminals + "; install a terminal emulator (for example xterm)"},
      {[&] { open_terminal_with_command(site, "kitty", "ls"); },
       "Could not open kitty: it is not installed; install it or choose another terminal"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.open), c.error);
}

// Without xdg-open the desktop's gio opens it; a program that is there but
// finds nothing to open it with says what to install.
TEST(ExternalTest, DefaultAppThroughGioAndWhatIsMissing) {
  {
    Stubs stubs;
    stubs.add("gio");
    open_url("https://example.org/");
    EXPECT_EQ(stubs.args("gio"), (Args{"open", "https://example.org/"}));
  }
  struct Case {
    std::string tool, exit_with, error;
  } cases[] = {
      {"xdg-open", "3", "open url failed: exit code Some(3); xdg-open found no program for it: install a web browser"},
      {"gio", "1", "Could not open https://example.org/: gio open failed: exit code Some(1); install a web browser"},
  };
  for (const auto& c : cases) {
    Stubs stubs;
    stubs.add(c.tool, c.exit_with);
    EXPECT_EQ(error_of([] { open_url("https://example.org/"); }), c.error) << c.tool;
  }
}

bool ready(std::future<std::string>& f) { return f.wait_for(0s) == std::future_status::ready; }
bool exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A browser run in the foreground (xdg-open where it knows no desktop), an
// editor's tool, a terminal or the file manager's answer that takes long: the
// open succeeds once the program has started, and leaves it running, reaped
// once it ends.
TEST(ExternalTest, AProgramThatRunsOnIsLeftRunningAndItsOpenSucceeds) {
  Stubs stubs;
  fs::create_directories(stubs.dir() / "proj");
  const std::string proj = (stubs.dir() / "proj").string();
  struct Case {
    std::string program;
    std::function<void()> open;
  } cases[] = {
      {"xdg-open", [] { open_url("http://localhost:3000"); }},
      {"code", [&] { open_in_editor(proj, "vscode"); }},
      {"x-terminal-emulator", [&] { open_in_terminal(proj, ""); }},
      {"gdbus", [&] { open_in_finder(proj); }},
  };
  std::vector<std::future<std::string>> opens;
  // Let go before the opens are waited for, however the test ends.
  std::vector<std::unique_ptr<dovrin_test::HeldProgram>> held;
  for (const Case& c : cases) held.push_back(std::make_unique<dovrin_test::HeldProgram>(stubs.bin(), c.program));
  for (const Case& c : cases) opens.push_back(std::async(std::launch::async, [&c] { return error_of(c.open); }));

  for (std::size_t i = 0; i < opens.size(); ++i) {
    SCOPED_TRACE(cases[i].program);
    ASSERT_TRUE(test_wait::until([&] { return ready(opens[i]); }, "the open to be answered"));
    EXPECT_EQ(opens[i].get(), "<no error>");
    EXPECT_TRUE(exists(held[i]->pid()));
    EXPECT_FALSE(held[i]->done());
  }
  for (const auto& program : held) {
    const pid_t pid = program->pid();
    program->release();
    EXPECT_TRUE(test_wait::until([&] { return program->done(); }, "the program to end"));
    // A zombie keeps its /proc entry until it is reaped.
    EXPECT_TRUE(test_wait::until([&] { return !exists(pid); }, "the program to be reaped"));
  }
}

// A terminal that cannot open its window (no display) ends at once: that is
// the open's failure, naming the terminal and its exit.
TEST(ExternalTest, ATerminalThatFailsAtItsStartIsAnError) {
  struct Case {
    std::string terminal, exit_with;
    std::function<void(const std::string& folder)> open;
    std::string error;
  } cases[] = {
      {"x-terminal-emulator", "1", [](const std::string& folder) { open_in_terminal(folder, "Terminal"); },
       "Could not open x-terminal-emulator: exit code Some(1)"},
      {"kitty", "2", [](const std::string& folder) { open_terminal_with_command(folder, "kitty", "ls"); },
       "Could not open kitty: exit code Some(2)"},
      {"foot", "kill", [](const std::string& folder) { open_in_terminal(folder, "foot"); },
       "Could not open foot: exit code None"},
  };
  for (const Case& c : cases) {
    Stubs stubs;
    stubs.add(c.terminal, c.exit_with);
    EXPECT_EQ(error_of([&] { c.open(stubs.dir().string()); }), c.error) << c.terminal;
    EXPECT_TRUE(stubs.ran(c.terminal)) << c.terminal;
  }
}

TEST(ExternalTest, ShellQuoting) {
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(command_line_in("/a b", "npm run \"dev\""), "cd '/a b' && npm run \"dev\"");
}

TEST(ExternalTest, OpenUrlAllowsOnlyHttpAndHttps) {
  Stubs stubs;
  stubs.add("xdg-open");
  // The scheme is what the address starts with, not a text found inside it.
  for (std::string url : {"file:///x", "HTTP://example.com", "example.com", "javascript:alert(1)",
                          "file:///tmp/page.html?from=http://example.com", "javascript:alert('http://x')",
                          "javascript://https://example.com/%0Aalert(1)", " http://example.com",
                          "xhttp://example.com", "mailto:a@b?body=https://example.com"}) {
    EXPECT_EQ(error_of([&] { open_url(url); }), "unsupported URL scheme (only http/https allowed): " + url);
  }
  EXPECT_FALSE(stubs.ran("xdg-open"));
  open_url("https://example.com/a b");
  EXPECT_EQ(stubs.args("xdg-open"), Args{"https://example.com/a b"});
}

TEST(ExternalTest, OpenerFailuresEndInTheExitCode) {
  struct Case {
    std::string exit_with, error;
  } cases[] = {{"4", "open url failed: exit code Some(4)"}, {"kill", "open url failed: exit code None"}};
  for (const auto& c : cases) {
    Stubs stubs;
    stubs.add("xdg-open", c.exit_with);
    EXPECT_EQ(error_of([] { open_url("http://localhost:3000"); }), c.error);
  }
}

TEST(ExternalTest, IndexHtmlOnlyByItsExactName) {
  Stubs stubs;
  stubs.add("xdg-open");
  dovrin_test::write_file(stubs.dir() / "site/index.htm", "");
  std::string root = (stubs.dir() / "site").string();
  EXPECT_FALSE(project_has_index_html(root));
  EXPECT_EQ(error_of([&] { open_index_html(root); }), "index.html not found in the project root");
  fs::create_directories(stubs.dir() / "site/index.html/");
  EXPECT_FALSE(project_has_index_html(root));  // a folder is not the file
  fs::remove(stubs.dir() / "site/index.html");
  // A link leading out of the project is not its page.
  dovrin_test::write_file(stubs.dir() / "elsewhere.html", "<html>");
  fs::create_symlink(stubs.dir() / "elsewhere.html", stubs.dir() / "site/index.html");
  EXPECT_FALSE(project_has_index_html(root));
  EXPECT_EQ(error_of([&] { open_index_html(root); }), "index.html not found in the project root");
  fs::remove(stubs.dir() / "site/index.html");

  dovrin_test::write_file(stubs.dir() / "site/index.html", "<html>");
  EXPECT_TRUE(project_has_index_html(root));
  open_index_html(root);
  EXPECT_EQ(stubs.args("xdg-open"), Args{root + "/index.html"});
}

TEST(ExternalTest, FileManagerShowsTheItemElseItsFolderOpens) {
  {
    Stubs stubs;
    stubs.add("gdbus");
    stubs.add("xdg-open");
    fs::create_directories(stubs.dir() / "it's a dir");
    open_in_finder((stubs.dir() / "it's a dir").string());
    Args args = stubs.args("gdbus");
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[8], "['" + file_uri((stubs.dir() / "it's a dir").string()) + "']");
    EXPECT_NE(args[8].find("it%27s%20a%20dir"), std::string::npos);
    EXPECT_FALSE(stubs.ran("xdg-open"));
  }
  {
    Stubs stubs;
    stubs.add("gdbus", "1");
    stubs.add("xdg-open");
    dovrin_test::write_file(stubs.dir() / "proj/file.txt", "");
    open_in_finder((stubs.dir() / "proj/file.txt").string());
    EXPECT_EQ(stubs.args("xdg-open"), Args{(stubs.dir() / "proj").string()});
  }
  {
    Stubs stubs;  // no gdbus at all
    stubs.add("xdg-open", "4");
    EXPECT_EQ(error_of([&] { open_in_finder(stubs.dir().string()); }), "xdg-open failed: exit code Some(4)");
  }
}

TEST(ExternalTest, ClipboardRoundTripUnderXvfb) {
  dovrin_test::Xvfb x("320x240x24");
  ASSERT_NE(x.display(), "");
  ScopedEnv display("DISPLAY", x.display());
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  for (std::string text : {"h\xC3\xA9llo\nw\xC3\xB6rld \"quoted\" 'x'\n", ""}) {
    copy_to_clipboard(text);
    // xclip takes the selection in a child it forks after its own exit is
    // already on its way, so a read right away may still meet the old owner.
    std::string back;
    EXPECT_TRUE(test_wait::until([&] { return (back = run_captured({"xclip", "-selection", "clipboard", "-o"}).out) == text; },
                                 "the clipboard to hand back the text"))
        << "last read: " << back;
  }
}

// A display number held by the test, as a server holds its own, with no
// server behind it: no X server started meanwhile can take it.
class DisplayWithoutServer {
 public:
  DisplayWithoutServer() {
    for (int n = 900; n < 1900 && lock_.empty(); ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
      const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0) continue;
      char pid[16];
      const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
      const bool written = ::write(fd, pid, size_t(length)) == length;
      ::close(fd);
      if (!written) {
        ::unlink(lock.c_str());
        continue;
      }
      lock_ = lock;
      name_ = ":" + std::to_string(n);
    }
  }
  ~DisplayWithoutServer() {
    if (!lock_.empty()) ::unlink(lock_.c_str());
  }
  const std::string& name() const { return name_; }

 private:
  std::string lock_, name_;
};

TEST(ExternalTest, ClipboardWithoutADisplayFails) {
  DisplayWithoutServer none;
  ASSERT_FALSE(none.name().empty()) << "no display number was free";
  ScopedEnv display("DISPLAY", none.name());
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EQ(error_of([] { copy_to_clipboard("x"); }), "xclip failed: exit code Some(1)");
}

// A clipboard tool stuck on its display (it neither reads the text nor ends)
// is stopped at the tools' deadline and told as such.
TEST(ExternalTest, AClipboardToolThatNeverEndsIsStoppedAtItsDeadline) {
  Stubs stubs;
  dovrin_test::write_file(stubs.bin() / "xclip", "#!/bin/sh\nexec /bin/sleep 100000\n");
  fs::permissions(stubs.bin() / "xclip", fs::perms::owner_all);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // More than a pipe holds, so that the write itself would wait.
  EXPECT_EQ(error_of([] { copy_to_clipboard(std::string(1 << 20, 'x')); }),
            "xclip did not finish within 5 seconds and was stopped");
}

}  // namespace
}  // namespace kavel
