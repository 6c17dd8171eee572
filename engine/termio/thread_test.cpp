// The I/O thread with a real child: environment, shell integration marks,
// password detection, resizes, writes, inputs and start failures.
#include "termio/thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>

#include "platform/testing/process_state.h"
#include "terminal/terminal.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::direct;
using testing::Session;
using testing::SessionOptions;
using testing::wait_until;

// The screen's lines, trailing blank lines gone.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Counts rows of the active area, so prompts that scrolled into the history are left out. It takes
// no lock itself; call it from a with_terminal() body.
int prompt_rows(terminal::Terminal& t) {
  int count = 0;
  for (uint16_t y = 0; y < t.rows; ++y) {
    auto pin = t.screen().page_list.pin({terminal::Point::Tag::active, {0, y}});
    if (pin && pin->row().semantic_prompt() == terminal::Row::SemanticPrompt::prompt) ++count;
  }
  return count;
}

TEST(IoThread, ChildEnvironmentHoldsExactlyTheEngineVariables) {
  halvane::testing::ScratchDir home;
  SessionOptions o;
  o.command = direct({"/usr/bin/env"});
  // Wide and tall enough that each variable keeps to one screen line and none scrolls off, since
  // the test parses the screen.
  o.cols = 250;
  o.rows = 40;
  o.home = home.path();
  o.working_directory = home.path();
  Session s(o);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  ASSERT_TRUE(s.wait_for_text("TERM_PROGRAM=")) << "exit status " << s.surface.exit_status << ", screen:\n"
                                                << s.screen();
  std::map<std::string, std::string> env;
  for (const std::string& line : lines(s.screen())) {
    const size_t eq = line.find('=');
    // Split at the first '=', so a value that contains one stays whole.
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::vector<std::string> keys;
  for (const auto& [k, v] : env) keys.push_back(k);
  // The whole set is compared, so a variable leaking in from the test's own environment fails as
  // surely as a missing one. The map yields its keys in byte order, which puts TERMINFO before
  // TERM_PROGRAM ('I' sorts before '_').
  EXPECT_EQ(keys, (std::vector<std::string>{"COLORTERM", "HALVANE_BIN_DIR", "HALVANE_RESOURCES_DIR",
                                            "HALVANE_SHELL_FEATURES", "HOME", "LANG", "MANPATH", "PATH", "PWD",
                                            "TERM", "TERMINFO", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "USER",
                                            "XDG_DATA_DIRS"}));
  const std::string r = testing::resources_dir();
  EXPECT_EQ(env["TERM"], "xterm-halvane");
  EXPECT_EQ(env["COLORTERM"], "truecolor");
  EXPECT_EQ(env["TERM_PROGRAM"], "halvane");
  EXPECT_EQ(env["HALVANE_RESOURCES_DIR"], r);
  EXPECT_EQ(env["TERMINFO"], parent_dir(r) + "/terminfo");
  EXPECT_EQ(env["HALVANE_SHELL_FEATURES"], "cursor:blink,path,title");
  EXPECT_EQ(env["PWD"], home.path());
  EXPECT_EQ(env["MANPATH"], ":" + r + "/../man");
}

TEST(IoThread, ChildFindsTheBuiltTerminfoEntry) {
  SessionOptions o;
  // infocmp fails when it has no entry for $TERM, so the FOUND line appears only if the lookup
  // worked. tput then reads the color count from the same entry.
  o.command = direct({"/bin/sh", "-c", "infocmp -x \"$TERM\" >/dev/null && echo FOUND-$TERM; tput colors"});
  Session s(o);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  ASSERT_TRUE(s.wait_for_text("FOUND-xterm-halvane")) << s.screen();
  EXPECT_TRUE(s.wait_for_text("256")) << s.screen();
}

TEST(IoThread, BashIntegrationMarksPromptsAndCommands) {
  halvane::testing::ScratchDir home;
  SessionOptions o;
  o.command = direct({"bash"});
  o.home = home.path();
  o.shell_integration = config::ShellIntegration::detect;
  Session s(o);
  ASSERT_TRUE(wait_until([&] {
    int n = 0;
    s.with_terminal([&](terminal::Terminal& t) { n = prompt_rows(t); });
    return n >= 1;
  })) << s.screen();
  // The shell echoes the typed line with the arithmetic unexpanded, so "marked-42" can come only
  // from the command's output.
  s.type("echo marked-$((6*7))\r");
  ASSERT_TRUE(s.wait_for_text("marked-42")) << s.screen();
  ASSERT_TRUE(wait_until([&] {
    int n = 0;
    s.with_terminal([&](terminal::Terminal& t) { n = prompt_rows(t); });
    // One prompt from before the command and one drawn after it.
    return n >= 2;
  })) << s.screen();
  // The command's output row is output, not prompt.
  s.with_terminal([&](terminal::Terminal& t) {
    for (uint16_t y = 0; y < t.rows; ++y) {
      auto pin = t.screen().page_list.pin({terminal::Point::Tag::active, {0, y}});
      ASSERT_TRUE(pin);
      // The pin is at column 0, so a row that starts with 'm' is the output; the typed line begins
      // with its prompt.
      if (pin->cell().codepoint() == 'm') {
        EXPECT_EQ(pin->row().semantic_prompt(), terminal::Row::SemanticPrompt::none);
      }
    }
  });
  // The integration gave bash back its normal mode and exported nothing of its own.
  s.type("echo posix=$(shopt -o posix | tr -s ' \\t' ' ') env=${ENV-unset} inject=${HALVANE_BASH_INJECT-unset}\r");
  // `${NAME-unset}` gives "unset" only for a variable that does not exist; one left behind empty
  // would print nothing and fail the match.
  EXPECT_TRUE(s.wait_for_text("posix=posix off env=unset inject=unset")) << s.screen();
}

TEST(IoThread, ClearScreenAtAPromptErasesAndLetsTheShellRedraw) {
  halvane::testing::ScratchDir home;
  home.write(".bash_profile", "PS1='CLR> '\n");
  SessionOptions o;
  o.command = direct({"bash", "-i"});
  o.home = home.path();
  o.shell_integration = config::ShellIntegration::detect;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("CLR>")) << s.screen();
  s.type("echo before-$((1+1))\r");
  // The newline in the pattern asks for the finished output line, and the typed text still reads
  // $((1+1)).
  ASSERT_TRUE(s.wait_for_text("before-2\n")) << s.screen();
  // Clearing waits for the second prompt: while the command's output is still current,
  // clear_screen() would take its other branch and send no form feed.
  ASSERT_TRUE(wait_until([&] {
    int n = 0;
    s.with_terminal([&](terminal::Terminal& t) { n = prompt_rows(t); });
    return n >= 2;
  }));
  s.send(Message::make(Message::Tag::clear_screen, false));
  // Erased, and the form feed made bash draw its prompt again at the top.
  ASSERT_TRUE(wait_until([&] {
    const std::string text = s.screen();
    // rfind with position 0 tests whether the screen starts with the prompt.
    return text.find("before-2") == std::string::npos && text.rfind("CLR>", 0) == 0;
  })) << s.screen();
}

TEST(IoThread, ZshIntegrationMarksPromptsAndGivesZdotdirBack) {
  halvane::testing::ScratchDir home;
  home.write(".zshrc", "PS1='Z> '\n");
  SessionOptions o;
  o.command = direct({"zsh"});
  o.home = home.path();
  o.shell_integration = config::ShellIntegration::detect;
  Session s(o);
  // Waits until at least `want` prompt rows are marked; more are accepted.
  const auto marked = [&](int want) {
    return wait_until([&] {
      int n = 0;
      s.with_terminal([&](terminal::Terminal& t) { n = prompt_rows(t); });
      return n >= want;
    });
  };
  ASSERT_TRUE(marked(1)) << s.screen();
  s.type("echo z-$((6*7)) zd=${ZDOTDIR-unset}\r");
  // "zd=unset" shows that ZDOTDIR is gone from the running shell, and not merely empty.
  ASSERT_TRUE(s.wait_for_text("z-42 zd=unset")) << s.screen();
  ASSERT_TRUE(marked(2)) << s.screen();
}

// A two-line prompt through resizes, each shell with its own integration:
// afterwards the output is there, and the prompt's first line exactly once
// (a terminal that clears what bash does not redraw loses it; one that
// keeps what zsh or fish redraw shows it twice).
TEST(IoThread, TwoLinePromptsSurviveResizesInEveryShell) {
  // `file` is a path below the scratch home, and `content` gives that shell a prompt of two lines.
  struct Case {
    const char* shell;
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"bash", ".bash_profile", "PS1='TOP-LINE\\n$ '\n"},
      {"zsh", ".zshrc", "PROMPT=$'TOP-LINE\\n%% '\n"},
      {"fish", ".config/fish/config.fish", "function fish_prompt; printf 'TOP-LINE\\n> '; end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    // A shell that is not installed in /usr/bin is passed over without failing the test.
    if (access(("/usr/bin/" + std::string(c.shell)).c_str(), X_OK) != 0) continue;
    halvane::testing::ScratchDir home;
    home.write(c.file, c.content);
    SessionOptions o;
    o.command = direct({c.shell});
    o.home = home.path();
    o.shell_integration = config::ShellIntegration::detect;
    Session s(o);
    ASSERT_TRUE(s.wait_for_text("TOP-LINE")) << s.screen();
    // The empty quotes vanish when the shell runs the line, so "OUT-42" stands in the output but
    // not in the echoed command.
    s.type("echo OUT-4\"\"2\r");
    // The screen must end in three lines: the output, the new prompt's first line and its second
    // line. Exactly two TOP-LINE rows belong there, one from the prompt the command was typed at
    // and one from the new prompt. The size test comes first because `l.size() - 3` would wrap on
    // a shorter screen.
    const auto settled = [&] {
      const auto l = lines(s.screen());
      int tops = 0;
      for (const auto& line : l) tops += line == "TOP-LINE";
      return l.size() >= 3 && l[l.size() - 3] == "OUT-42" && l[l.size() - 2] == "TOP-LINE" && tops == 2;
    };
    ASSERT_TRUE(wait_until(settled)) << s.screen();
    // Goes narrower, wider and narrower again, with the rows dropping from 24 to 20 at the first
    // step.
    for (uint16_t cols : {50, 120, 70}) {
      Message m = Message::make(Message::Tag::resize);
      m.size = testing::size_for(cols, 20);
      s.send(m);
      // The new width must be in place first, or the check below could pass on the screen from
      // before the resize.
      ASSERT_TRUE(wait_until([&] {
        uint16_t now = 0;
        s.with_terminal([&](terminal::Terminal& t) { now = t.cols; });
        return now == cols;
      }));
      // Polled, since the shell redraws its prompt some time after it learns the new size.
      EXPECT_TRUE(wait_until(settled)) << cols << " columns:\n" << s.screen();
    }
  }
}

TEST(IoThread, PasswordPromptIsReported) {
  SessionOptions o;
  // `read -s` turns echo off and restores it after Enter. The final sleep keeps the child alive
  // while the restored state is noticed.
  o.command = direct({"/bin/bash", "-c", "read -s -p 'pw: ' x; echo; echo got-$x; sleep 30"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("pw:"));
  // Comparing the whole list also catches a state that is reported twice.
  ASSERT_TRUE(wait_until([&] { return s.surface.password_states() == std::vector<bool>{true}; }));
  s.type("secret\r");
  ASSERT_TRUE(s.wait_for_text("got-secret"));
  EXPECT_TRUE(wait_until([&] { return s.surface.password_states() == std::vector<bool>{true, false}; }));
}

TEST(IoThread, ResizesCoalesceAndReachThePty) {
  SessionOptions o;
  o.command = direct({"/bin/bash", "--norc", "--noprofile"});
  o.env_pairs = {{"PS1", "P> "}};
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("P>"));
  // A message that takes the terminal lock holds the I/O thread while the
  // lock is ours, so every resize is queued before it drains any of them:
  // however the machine schedules the sender, they arrive as one burst.
  s.with_terminal([&](terminal::Terminal&) {
    Message hold = Message::make(Message::Tag::scroll_viewport);
    // Scrolling to the active area changes nothing here; the message serves to make the I/O thread
    // wait for the mutex.
    hold.scroll = terminal::PageList::Scroll::to_active();
    s.send(hold);
    for (uint16_t cols = 81; cols <= 90; ++cols) {
      Message m = Message::make(Message::Tag::resize);
      m.size = testing::size_for(cols, 30);
      s.send(m);
    }
  });
  ASSERT_TRUE(wait_until([&] {
    uint16_t cols = 0;
    s.with_terminal([&](terminal::Terminal& t) { cols = t.cols; });
    return cols == 90;
  }));
  s.type("stty size\r");
  // stty prints rows before columns, and it asks the pty, so this checks the child's side of the
  // resize.
  ASSERT_TRUE(s.wait_for_text("30 90")) << s.screen();
  // `resizes_applied` is a plain integer written by the I/O thread, so the thread is joined before
  // it is read.
  s.stop();
  // Ten resize messages, applied once.
  EXPECT_EQ(s.thread().resizes_applied, 1u);
}

TEST(IoThread, LinefeedModeTurnsCarriageReturnsIntoNewLines) {
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "stty raw -echo; head -c 8 | od -An -tx1; sleep 30"});
  Session s(o);
  // Wait until raw mode is on, or the line discipline would translate too.
  ASSERT_TRUE(wait_until([&] { return !s.termio().backend->termios_mode.canonical; }));
  s.type("a\rb");
  // Mode changes travel through the same mailbox as the writes, so they take effect exactly
  // between them.
  s.send(Message::make(Message::Tag::linefeed_mode, true));
  s.type("a\rb");
  s.send(Message::make(Message::Tag::linefeed_mode, false));
  s.type("\r");
  // The first write arrives unchanged as 61 0d 62. With the mode on, the second gains a 0a after
  // its 0d, and with the mode off again the last is a bare 0d: 3 + 4 + 1 bytes make the 8 that
  // head waits for.
  ASSERT_TRUE(s.wait_for_text("61 0d 62 61 0d 0a 62 0d")) << s.screen();
}

TEST(IoThread, LongWritesArriveWholeAndInOrder) {
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "stty raw -echo; head -c 5000 | md5sum; sleep 30"});
  o.cols = 120;
  Session s(o);
  // In canonical mode the child would get nothing before a line end, and this data has none.
  ASSERT_TRUE(wait_until([&] { return !s.termio().backend->termios_mode.canonical; }));
  std::string data;
  // Steps of 7 through 26 letters give a, h, o, v, c and so on, visiting each letter before
  // repeating. The first 200 bytes are no whole number of rounds, so swapping the two writes below
  // would change the checksum.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
  // One short write and one of 4800 bytes.
  s.type(data.substr(0, 200));
  s.type(data.substr(200));
  FILE* p = popen(("printf '%s' '" + data + "' | md5sum").c_str(), "r");
  char want[64] = {};
  // An MD5 sum is 32 hex digits; a limit of 33 reads just those and leaves out the file name
  // column.
  ASSERT_TRUE(fgets(want, 33, p));
  pclose(p);
  EXPECT_TRUE(s.wait_for_text(want)) << s.screen();
}

TEST(IoThread, InputIsWrittenBeforeAnyMessage) {
  SessionOptions o;
  o.command = direct({"/bin/bash", "--norc", "--noprofile"});
  o.env_pairs = {{"PS1", "P> "}};
  // The doubled backslashes leave the escapes in the configured text, so they must be decoded
  // before the shell sees them: \x69 is 'i' and \r is the Enter that runs the command.
  o.configure = [](config::Config& c) { c.input.list.push_back({config::ReadableIO::Tag::raw, "echo from-\\x69nput\\r"}); };
  Session s(o);
  // The newlines on both sides match the output line alone, not the echoed command.
  ASSERT_TRUE(s.wait_for_text("\nfrom-input\n")) << s.screen();
}

TEST(IoThread, MissingInputFileIsShownInTheTerminal) {
  SessionOptions o;
  o.command = direct({"/bin/bash", "--norc", "--noprofile"});
  o.configure = [](config::Config& c) {
    c.input.list.push_back({config::ReadableIO::Tag::path, "/nonexistent/halvane-input"});
  };
  // The failure happens inside the running I/O thread, so it shows up on the screen and not in
  // error().
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("A configured `input` path was not found, was not readable,")) << s.screen();
  // The message's last line; with the first one above, this shows that the text was printed to its
  // end.
  EXPECT_TRUE(s.screen().find("ensure that all the path values exist and are readable.") != std::string::npos);
  bool cursor_visible = true;
  s.with_terminal([&](terminal::Terminal& t) { cursor_visible = t.modes.get(terminal::modes::mode::cursor_visible); });
  EXPECT_FALSE(cursor_visible);
  // The thread drains: typing never blocks, however much is typed.
  for (int i = 0; i < 200; ++i) s.type("x");
  // The stop request must also end the loop that runs in drain mode.
  s.close();
}

TEST(IoThread, FocusReportsOnlyWhenTheProgramAskedForThem) {
  SessionOptions o;
  // Turning the reports on reports the current focus at once.
  o.command = direct({"/bin/sh", "-c", "stty raw -echo; printf 'R\\033[?1004h'; head -c 6 | od -An -c; sleep 30"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("R"));
  // "R" is printed ahead of the mode sequence, so seeing it does not prove that the mode is on. A
  // focus message handled too early would send no report.
  ASSERT_TRUE(wait_until([&] {
    bool on = false;
    s.with_terminal([&](terminal::Terminal& t) { on = t.modes.get(terminal::modes::mode::focus_event); });
    return on;
  }));
  s.send(Message::make(Message::Tag::focused, false));
  // od shows the escape byte as 033. The first three bytes are the report sent when the mode was
  // turned on, the next three answer the message above; together they are the 6 that head reads.
  ASSERT_TRUE(s.wait_for_text("033   [   I 033   [   O")) << s.screen();
}

TEST(IoThread, RepliesToQueriesReachTheChild) {
  SessionOptions o;
  // Identification (DECID), answered by the handler through the mailbox.
  o.command = direct({"/bin/sh", "-c", "stty raw -echo; printf '\\033Z'; head -c 12 | od -An -c; sleep 30"});
  Session s(o);
  // The reply is exactly the 12 bytes that head waits for; a shorter one would leave it waiting
  // and nothing would be printed.
  ASSERT_TRUE(s.wait_for_text("033   [   ?   6   2   ;   2   2   ;   5   2   c")) << s.screen();
}

}  // namespace
}  // namespace halvane::termio
