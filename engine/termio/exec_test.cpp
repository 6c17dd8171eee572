// The pty back end with real programs: output reaching the screen, input
// reaching the child, start failures, exits and stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/process_state.h"
#include "termio/testing/pty_session.h"
#include "vt/plain_text.h"

namespace halvane::termio {
namespace {

using testing::direct;
using testing::process_alive;
using testing::Session;
using testing::SessionOptions;
using testing::wait_until;

// Rows of the screen, trailing blanks gone.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// Closes the session on another thread; false when that did not end.
bool closes(Session& s) {
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    s.close();
    closed = true;
  });
  const bool ended = wait_until([&] { return closed.load(); });
  if (ended) {
    closer.join();
  } else {
    closer.detach();
  }
  return ended;
}

SessionOptions bash_session() {
  SessionOptions o;
  o.command = direct({"/bin/bash", "--norc", "--noprofile"});
  o.env_pairs = {{"PS1", "PROMPT> "}};
  return o;
}

TEST(Exec, EchoInBashShowsItsOutputOnTheScreen) {
  Session s(bash_session());
  ASSERT_TRUE(s.started()) << error_name(s.error());
  ASSERT_TRUE(s.wait_for_text("PROMPT>")) << s.screen();
  s.type("echo hi\r");
  ASSERT_TRUE(wait_until([&] { return has_line(s.screen(), "hi"); })) << s.screen();
  EXPECT_TRUE(has_line(s.screen(), "PROMPT> echo hi"));
}

size_t open_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(Exec, CloseLeavesNoDescriptorOpen) {
  const size_t before = open_descriptors();
  {
    Session s(bash_session());
    ASSERT_TRUE(s.wait_for_text("PROMPT>"));
    s.type("echo hi\r");
    ASSERT_TRUE(wait_until([&] { return has_line(s.screen(), "hi"); }));
    ASSERT_TRUE(closes(s));
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Exec, MissingProgramIsReportedOnTheTerminalAndExitsWithOne) {
  SessionOptions o;
  o.command = direct({"/nonexistent/halvane-no-such-program"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("the PATH and try again.")) << s.screen();
  EXPECT_TRUE(s.screen().find("Requested executable not found. Please verify the command is on\n") != std::string::npos);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  EXPECT_TRUE(WIFEXITED(s.surface.exit_status.load()));
  EXPECT_EQ(WEXITSTATUS(s.surface.exit_status.load()), 1);
}

TEST(Exec, ExitStatusOfTheChildReachesTheSurface) {
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "exit 7"});
  Session s(o);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  EXPECT_EQ(WEXITSTATUS(s.surface.exit_status.load()), 7);
  // Writes after the exit are dropped quietly.
  s.type("ignored\r");
  s.stop();
}

TEST(Exec, ExitIsReportedAfterTheChildsLastOutput) {
  SessionOptions o;
  // Much more than the pty holds: the child is gone while its output is still read.
  o.command = direct({"/bin/sh", "-c", "seq 1 30000; printf THE-END"});
  Session s(o);
  std::string screen_at_exit;
  s.surface.on_exit = [&] { screen_at_exit = s.screen(); };
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  EXPECT_NE(screen_at_exit.find("THE-END"), std::string::npos) << screen_at_exit;
}

// Reads are taken several in a row before they are parsed: none may be lost,
// doubled or applied out of turn, up to the last ones before the hang-up.
TEST(Exec, EveryLineOfAFloodReachesTheScrollbackInOrder) {
  SessionOptions o;
  // About 24 KiB: many rows of reads, all of it within the scrollback.
  o.command = direct({"/usr/bin/seq", "1", "5000"});
  Session s(o);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  std::string text;
  s.with_terminal([&](terminal::Terminal& t) { text = vt::plain_text(t, true); });
  std::vector<std::string> lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 5000u);
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], std::to_string(i + 1)) << "line " << i + 1;
}

TEST(Exec, LastOutputBeforeExitIsShown) {
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "printf 'first\\nlast words'"});
  Session s(o);
  ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); }));
  ASSERT_TRUE(s.wait_for_text("last words")) << s.screen();
}

TEST(Exec, ClosingWhileYesFloodsEndsAndLeavesNoProcess) {
  SessionOptions o;
  o.command = direct({"/usr/bin/yes"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("y\ny\n"));
  const pid_t pid = s.child_pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(closes(s));
  EXPECT_FALSE(process_alive(pid));
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(Exec, StopEndsAChildThatIgnoresHangupAndTerminate) {
  SessionOptions o;
  o.command = direct({"/bin/bash", "-c", "trap '' HUP TERM; echo ready; while :; do sleep 1; done"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("ready"));
  const pid_t pid = s.child_pid();
  ASSERT_TRUE(closes(s));
  EXPECT_FALSE(process_alive(pid));
  // Its sleep ran in the same process group; nothing of the group is left.
  EXPECT_TRUE(wait_until([&] { return !testing::group_alive(pid); }));
}

// A closing terminal's hang-up ends the session for certain: a child that
// ignores SIGHUP gets SIGTERM, one that ignores that too SIGKILL, each with
// its process group, and the exit is reported as any other.
TEST(Exec, AHangUpEndsTheChildWithTheFirstSignalItDoesNotIgnore) {
  const struct {
    const char* ignored;
    int ended_by;
  } cases[] = {{"", SIGHUP}, {"HUP", SIGTERM}, {"HUP TERM", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ignoring ") + c.ignored);
    SessionOptions o;
    const std::string traps = *c.ignored != '\0' ? std::string("trap '' ") + c.ignored + "; " : "";
    o.command = direct({"/bin/bash", "-c", traps + "echo ready; while :; do sleep 1; done"});
    Session s(o);
    ASSERT_TRUE(s.wait_for_text("ready")) << s.screen();
    const pid_t pid = s.child_pid();
    s.send(Message::make(Message::Tag::hang_up));
    ASSERT_TRUE(wait_until([&] { return s.surface.exited.load(); })) << "the hang-up did not end the child";
    const int status = s.surface.exit_status.load();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ended_by) << "status " << status;
    EXPECT_TRUE(wait_until([&] { return !testing::group_alive(pid); }));
  }
}

TEST(Exec, CloseEndsWhileADetachedGrandchildKeepsThePtyBusy) {
  halvane::testing::ScratchDir dir;
  const std::string pid_file = dir.path().string() + "/grandchild";
  SessionOptions o;
  // The grandchild has a session of its own, so no signal of ours reaches
  // it; it floods the pty until the pty goes away.
  o.command = direct({"/bin/sh", "-c", "setsid sh -c 'echo $$ > " + pid_file + "; trap \"\" HUP; exec yes' & wait"});
  Session s(o);
  pid_t grandchild = -1;
  ASSERT_TRUE(wait_until([&] {
    std::ifstream in(pid_file);
    return static_cast<bool>(in >> grandchild);
  }));
  ASSERT_TRUE(s.wait_for_text("y\ny\n"));
  ASSERT_TRUE(closes(s));
  // With the pty closed its writes fail and it ends.
  EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); })) << grandchild;
  if (process_alive(grandchild)) kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace halvane::termio
