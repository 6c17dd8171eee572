// The pty's line discipline as a shell finds it, and the password
// indicator's rule: on for a prompt that reads a line without echo, off for
// programs that read keys without echo (vim, less).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/testing/process_state.h"
#include "terminal/terminal.h"
#include "termio/exec.h"
#include "termio/message.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::direct;
using testing::Session;
using testing::SessionOptions;
using testing::wait_until;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The flags as the child's `stty -a` reports them, each as a word.
TEST(PtyModes, TheChildStartsWithTheModesAShellNeeds) {
  halvane::testing::ScratchDir dir;
  const std::string out = dir.path().string() + "/modes";
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "stty -a > " + out + "; echo MODES-READ; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("MODES-READ")) << s.screen();
  std::istringstream words(slurp(out));
  std::set<std::string> set;
  for (std::string w; words >> w;) set.insert(w);

  const struct {
    const char* flag;
    bool on;
    const char* why;
  } kModes[] = {
      {"iutf8", true, "erase takes back a whole UTF-8 letter"},
      {"icanon", true, "a line is edited before the shell reads it"},
      {"echo", true, "typed keys show"},
      {"echoe", true, "erase rubs the letter out on screen"},
      {"isig", true, "Ctrl+C and Ctrl+\\ send signals"},
      {"icrnl", true, "Enter ends a line"},
      {"opost", true, "output is post-processed"},
      {"onlcr", true, "a new line also returns the carriage"},
      {"iexten", true, "Ctrl+V quotes the next key"},
  };
  for (const auto& m : kModes) {
    const std::string want = std::string(m.on ? "" : "-") + m.flag;
    EXPECT_TRUE(set.count(want)) << want << ": " << m.why;
  }
}

// Backspace over "é" (two bytes) in a line being edited leaves no half letter.
TEST(PtyModes, BackspaceOverATwoByteLetterErasesBothBytes) {
  halvane::testing::ScratchDir dir;
  const std::string out = dir.path().string() + "/line";
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "echo LINE-READY; head -n 1 > " + out + "; echo LINE-GOT; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("LINE-READY"));
  s.type("a\xc3\xa9\x7f" "b\r");
  ASSERT_TRUE(s.wait_for_text("LINE-GOT")) << s.screen();
  EXPECT_EQ(slurp(out), "ab\n");
}

// The modes a program sets, and whether the indicator then shows.
TEST(PtyModes, ThePasswordIndicatorShowsOnlyForALineReadWithoutEcho) {
  const struct {
    const char* stty;
    Exec::TermiosMode mode;
    bool password;
  } kCases[] = {
      {"-echo", {.canonical = true, .echo = false}, true},           // a password prompt
      {"raw -echo", {.canonical = false, .echo = false}, false},     // vim
      {"-icanon -echo", {.canonical = false, .echo = false}, false}, // less
      {"-icanon", {.canonical = false, .echo = true}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stty);
    SessionOptions o;
    o.command = direct({"/bin/sh", "-c", std::string("stty ") + c.stty + "; exec sleep 600"});
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(test_wait::until([&] { return s.termio().backend->termios_mode == c.mode; },
                                 "the I/O thread to see the child's modes"));
    // The I/O thread reports the indicator in the same step as it notes the
    // modes; a resize it handles afterwards shows that step is over.
    Message resize = Message::make(Message::Tag::resize);
    resize.size = testing::size_for(90, 24);
    s.send(resize);
    ASSERT_TRUE(test_wait::until([&] {
      uint16_t cols = 0;
      s.with_terminal([&](terminal::Terminal& t) { cols = t.cols; });
      return cols == 90;
    }, "the resize after the modes"));
    EXPECT_EQ(s.surface.password_states(), c.password ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

}  // namespace
}  // namespace halvane::termio
