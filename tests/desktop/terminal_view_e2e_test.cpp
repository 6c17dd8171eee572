// What the terminal view itself turns X events into, in the real dovrin
// under Xvfb with openbox: the wheel's direction, typing after scrolling
// back, the presses of a double- and triple-click, and presses of a key
// pressed again after its release. One app start serves every case.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include "terminal_fixture.h"

namespace desktop_test {
namespace {

class TerminalView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new TerminalAtBox(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static TerminalAtBox* session;
};
TerminalAtBox* TerminalView::session = nullptr;

// The wheel up shows older lines (at the bottom, down has nowhere to go); as
// many notches down come back to the bottom. Typed while scrolled back, a key
// brings the view to the bottom too.
TEST_F(TerminalView, WheelScrollsBackAndTypingReturnsToTheBottom) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("wheel");
  s.run("seq 1 300; echo counted", "counted\n");
  ASSERT_TRUE(s.shows("counted\nbash-")) << s.screen();
  s.mouse_to(kBoxWidth / 2, kBoxHeight / 2);
  const std::vector<uint32_t> bottom = s.settled();
  s.click(kBoxWidth / 2, kBoxHeight / 2, 5, 2);  // down: already at the bottom
  s.click(kBoxWidth / 2, kBoxHeight / 2, 4, 2);
  EXPECT_TRUE(eventually([&] { return s.top_rows() != bottom; })) << "the wheel up did not move the view";
  s.settled();
  s.click(kBoxWidth / 2, kBoxHeight / 2, 5, 2);
  EXPECT_TRUE(eventually([&] { return s.top_rows() == bottom; })) << "the wheel down did not come back";

  s.click(kBoxWidth / 2, kBoxHeight / 2, 4, 3);
  EXPECT_TRUE(eventually([&] { return s.top_rows() != bottom; }));
  s.settled();
  s.type("x");
  EXPECT_TRUE(eventually([&] { return s.top_rows() == bottom; })) << "typing left the view scrolled back";
  s.key("BackSpace");
}

// GDK adds its own double- and triple-press events after the presses; the
// engine counts the presses itself, so a double-click selects a word and a
// triple-click the line.
TEST_F(TerminalView, DoubleAndTripleClicksSelectAWordAndALine) {
  TerminalAtBox& s = *session;
  s.run("clear; printf 'beta gamma\\n'; echo clicks-'ready'", "clicks-ready");
  ASSERT_TRUE(s.shows("beta gamma\nclicks-ready")) << s.screen();
  s.click(4, 4, 1, 2);
  EXPECT_TRUE(eventually([&] { return s.selection("primary") == "beta"; })) << "PRIMARY: " << s.selection("primary");
  s.click(4, 4, 1, 3);
  EXPECT_TRUE(eventually([&] { return s.selection("primary").rfind("beta gamma", 0) == 0; })) << "PRIMARY: " << s.selection("primary");
  s.click(kBoxWidth / 2, kBoxHeight - 10, 1);  // a plain click clears the selection
}

// A key pressed, released and pressed again is two presses, not a press and
// a repeat: a program asking for event types (kitty flags 1 and 2) reads
// press, release, press, release.
TEST_F(TerminalView, AKeyPressedAgainIsAPressNotARepeat) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("repeat");
  // The quotes keep the markers out of the command line's own text.
  s.run("stty raw -echo; printf '\\033[>3u'; echo keys-wa''iting; head -c 32 | cat -v; printf '\\033[<u'; "
        "stty sane; echo; echo keys-r''ead",
        "keys-waiting");
  s.key("Up Up");
  ASSERT_TRUE(s.shows("keys-read")) << s.screen();
  EXPECT_TRUE(s.shows("^[[1;1:1A^[[1;1:3A^[[1;1:1A^[[1;1:3A")) << s.screen();
}

}  // namespace
}  // namespace desktop_test
