// The line reader between the stream and the viewer, fed recorded tmux bytes.
#include "tmux/control_mode.h"
#include "tmux/testing/outer_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/regex.h"
#include "terminal/testing/test_terminal.h"
#include "vt/plain_text.h"
#include "vt/stream_terminal.h"
#include "platform/testing/process_state.h"

namespace halvane::vt::tmux {
namespace {

using testing::OuterHandler;

// What tmux 3.3a wrote at the start of a session, as a pty carries it.
const std::string kStart =
    "\033P1000p%begin 1 260 0\r\n%end 1 260 0\r\n%window-add @0\r\n%sessions-changed\r\n%session-changed $0 0\r\n";

class TmuxControlMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }

  void feed(std::string_view bytes, bool one_at_a_time) {
    if (!one_at_a_time) return stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    for (const char c : bytes) stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(&c), 1));
  }

  std::string outer_text() { return plain_text(outer.t, false); }

  std::vector<std::string> written;
  terminal::testing::TestTerminal outer{40, 5};
  ControlMode control{heap_allocator(), terminal::mmap_page_allocator(),
                      [this](std::string_view s) { written.emplace_back(s); }};
  Stream<OuterHandler> stream{OuterHandler{TerminalHandler(outer.t), &control}};
};

TEST_F(TmuxControlMode, RawBytesReachTheViewerUntilEscBackslashStartsALine) {
  for (const bool one_at_a_time : {false, true}) {
    SCOPED_TRACE(one_at_a_time);
    written.clear();
    feed(kStart, one_at_a_time);
    ASSERT_EQ(written, std::vector<std::string>{"display-message -p '#{version}'\n"});
    feed("%begin 2 1 1\r\n3.3a\r\n%end 2 1 1\r\n%begin 2 2 1\r\n$0 @0 10 3 e4dd,10x3,0,0,0\r\n%end 2 2 1\r\n",
         one_at_a_time);
    ASSERT_NE(control.viewer()->find_pane(0), nullptr);
    // A visible capture with raw ESC, 0x9C inside UTF-8, an ST inside a line
    // and an ESC that starts one.
    feed("%begin 2 3 1\r\nsh\r\n%end 2 3 1\r\n%begin 2 4 1\r\n\033[1mh\xc3\x9c\033[0mi\033]2;t\033\\\r\n\033[2Cx\r\n%end 2 4 1\r\n",
         one_at_a_time);
    ASSERT_NE(control.viewer(), nullptr);
    EXPECT_EQ(plain_text(control.viewer()->find_pane(0)->terminal, false), "h\xc3\x9ci\n  x\n\n");
    feed("%output %0 \\033[H\xc3\x9c\r\n%exit\r\n\033\\after", one_at_a_time);
    EXPECT_FALSE(control.active());
    EXPECT_EQ(control.viewer(), nullptr);
    EXPECT_EQ(outer_text(), std::string(one_at_a_time ? "afterafter" : "after") + "\n\n\n\n\n");
  }
}

TEST_F(TmuxControlMode, AnswersComeWithoutThePtysCarriageReturns) {
  feed(kStart, false);
  feed("%begin 2 1 1\r\n3.3a\r\n%end 2 1 1\r\n%begin 2 2 1\r\n%end 2 2 1\r\n", false);
  std::string answer;
  ASSERT_TRUE(control.command("list-sessions\n", [&](std::string_view text, bool) { answer = text; }));
  EXPECT_EQ(written.back(), "list-sessions\n");
  feed("%begin 2 3 1\r\nl1\r\nl2\r\n%end 2 3 1\r\n", false);
  EXPECT_EQ(answer, "l1\nl2");
}

TEST_F(TmuxControlMode, APlainProgramGetsNothingMore) {
  // Not tmux: the first byte cannot start a line, so control mode ends and
  // the rest of the string is discarded like any DCS string.
  feed("\033P1000phello\r\nmore\033\\world", false);
  EXPECT_TRUE(written.empty());
  EXPECT_FALSE(control.active());
  EXPECT_EQ(control.viewer(), nullptr);
  EXPECT_EQ(outer_text(), "world\n\n\n\n\n");
  // Other DCS strings with final p are not control mode.
  feed("\033P1000;1p%begin 1 1 0\n\033\\\033P999p%x\033\\", false);
  EXPECT_FALSE(control.active());
  EXPECT_EQ(outer_text(), "world\n\n\n\n\n");
}

// Pane output is the program's own output: it reaches the pane, not the log.
TEST_F(TmuxControlMode, PaneOutputWritesNoLogLinePerLine) {
  halvane::testing::LogCapture log;
  feed(kStart, false);
  feed("%begin 2 1 1\r\n3.3a\r\n%end 2 1 1\r\n%begin 2 2 1\r\n$0 @0 10 3 e4dd,10x3,0,0,0\r\n%end 2 2 1\r\n", false);
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "%output %0 x\r\n";
  const size_t before = log.lines().size();
  feed(lines, false);
  EXPECT_LE(log.lines().size(), before + 2);
  EXPECT_EQ(plain_text(control.viewer()->find_pane(0)->terminal, false), "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\n");
}

TEST_F(TmuxControlMode, OversizedLineGivesUpOnTheString) {
  feed(kStart, false);
  const std::string huge(control::Parser::kDefaultLimit + 10, 'a');
  feed("%output %0 " + huge, false);
  EXPECT_FALSE(control.active());
  EXPECT_EQ(control.viewer(), nullptr);
  feed("\r\n\033\\ok", false);
  EXPECT_EQ(outer_text(), "ok\n\n\n\n\n");
}

}  // namespace
}  // namespace halvane::vt::tmux
