// What the terminal view itself turns X events into, in the real dovrin
// under Xvfb with openbox: the wheel's direction, typing after scrolling
// back, the presses of a double- and triple-click, and presses of a key
// pressed again after its release, the columns a program asks for and its
// question to read the clipboard, answered to that program alone. One app
// start serves every case.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

// The sizes the script's `report` printed after `label`: the size report's
// rows and columns, and the pty's (stty size); empty when not on the screen.
std::optional<std::pair<std::string, std::string>> reported(const std::string& screen, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(screen, m, std::regex(label + " report=([0-9]+x[0-9]+) pty=([0-9]+x[0-9]+)"))) return std::nullopt;
  return std::pair{m[1].str(), m[2].str()};
}

size_t longest_row(const std::string& screen) {
  std::istringstream in(screen);
  size_t longest = 0;
  for (std::string row; std::getline(in, row);) longest = std::max(longest, row.size());
  return longest;
}

// A program's switch to 132 columns (DEC 40, then DEC 3) that the view
// cannot show: the grid keeps the view's width, which the pty and the size
// report tell too, so a 120-character line wraps at the view's edge instead
// of running past it; after a full reset the grid is still the view's.
TEST_F(TerminalView, ColumnModeKeepsTheViewsWidthThroughAFullReset) {
  TerminalAtBox& s = *session;
  std::string line;
  for (char block = 'a'; block < 'a' + 12; ++block) line += std::string(1, block) + "123456789";
  ASSERT_EQ(line.size(), 120u);
  std::ofstream(s.project.path() / "report.sh")
      << "report() {\n"
         "  stty -icanon -echo; printf '\\033[18t'; IFS=';' read -r -d t _ rows cols; stty icanon echo\n"
         "  echo \"$1 report=${rows}x${cols} pty=$(stty size | tr ' ' x)\"\n"
         "}\n";
  std::ofstream(s.project.path() / "columns.sh")
      << ". ./report.sh; printf '\\033[?40h\\033[?3h'; echo " << line << "; report WIDE\n";
  std::ofstream(s.project.path() / "reset.sh") << ". ./report.sh; printf '\\033c'; echo " << line << "; report RESET\n";
  s.fresh_prompt("columns");
  s.run(". ./report.sh; report BEFORE", "BEFORE report=");
  const auto before = reported(s.screen(), "BEFORE");
  ASSERT_TRUE(before) << s.screen();
  EXPECT_EQ(before->first, before->second) << s.screen();
  s.run("bash columns.sh", "WIDE report=");
  const std::string wide = s.screen();
  const auto after = reported(wide, "WIDE");
  ASSERT_TRUE(after) << wide;
  EXPECT_EQ(*after, *before) << "the size changed to one the view does not show: " << wide;
  const size_t columns = std::stoul(before->second.substr(before->second.find('x') + 1));
  ASSERT_LT(columns, line.size());
  EXPECT_LE(longest_row(wide), columns) << "text past the view's edge: " << wide;
  EXPECT_NE(wide.find(line.substr(0, columns) + "\n" + line.substr(columns)), std::string::npos) << wide;

  s.run("bash reset.sh", "RESET report=");
  const std::string reset = s.screen();
  EXPECT_EQ(reported(reset, "RESET"), before) << reset;
  EXPECT_LE(longest_row(reset), columns) << "a full reset kept a grid wider than the view: " << reset;
  EXPECT_NE(reset.find(line.substr(0, columns) + "\n" + line.substr(columns)), std::string::npos) << reset;
}

// The question whether a program may read the clipboard goes with the
// program: when it ends, and when it resets the terminal (ESC c) while the
// question is up; the program gets no reply either way.
constexpr const char* kQuestion = "Allow a program in the terminal to read the clipboard?";

TEST_F(TerminalView, TheClipboardQuestionGoesWithTheProgramThatAsked) {
  TerminalAtBox& s = *session;
  s.set_selection("clipboard", "secret");
  const std::string fifo = (s.project.path() / "go").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::set<pid_t> shells = children_named(s.dovrin->pid(), "bash");
  ASSERT_EQ(shells.size(), 1u);
  const pid_t shell = *shells.begin();
  const auto asked = [&] {
    std::optional<Window> dialog;
    return eventually([&] { return (dialog = s.display.find_window(kQuestion)) && s.display.is_viewable(*dialog); })
               ? dialog
               : std::nullopt;
  };
  const auto gone = [&] { return eventually([&] { return !s.display.find_window(kQuestion); }); };
  // The program that asked: sh in a job of its own, still running until the test says.
  const auto ask = [&](const std::string& then) {
    s.fresh_prompt("asking");
    s.type("sh -c \"printf '\\033]52;c;?\\007'; read x < " + fifo + "; " + then + "; sleep 1000\"");
    s.key("Return");
  };

  ask("true");
  ASSERT_TRUE(asked()) << s.screen();
  std::set<pid_t> asker;
  ASSERT_TRUE(eventually([&] { return (asker = children_named(shell, "sh")).size() == 1; }));
  EXPECT_EQ(killpg(getpgid(*asker.begin()), SIGKILL), 0);
  EXPECT_TRUE(gone()) << "the question outlived its program";
  EXPECT_TRUE(s.shows("Killed")) << s.screen();

  ask("printf '\\033c'");
  ASSERT_TRUE(asked()) << s.screen();
  std::ofstream(fifo) << "reset\n";
  EXPECT_TRUE(gone()) << "the question outlived the terminal's reset";
  ASSERT_TRUE(eventually([&] { return (asker = children_named(shell, "sh")).size() == 1; }));
  EXPECT_EQ(killpg(getpgid(*asker.begin()), SIGKILL), 0);
  EXPECT_EQ(s.screen().find("52;c;c2VjcmV0"), std::string::npos) << "the program was answered: " << s.screen();
  s.fresh_prompt("asked");
}

// A script's program asks and ends, and the script's next program, of the
// same process group, reads the terminal: the question goes, an Allow still
// in time sends nothing, and neither that program nor the screen ever sees
// the clipboard.
TEST_F(TerminalView, TheClipboardGoesToNoProgramButTheOneThatAsked) {
  TerminalAtBox& s = *session;
  s.set_selection("clipboard", "secret");
  const std::filesystem::path dir = s.project.path();
  const std::string ended = (dir / "ended").string(), got = (dir / "got.txt").string();
  ASSERT_EQ(mkfifo(ended.c_str(), 0600), 0);
  std::ofstream(dir / "share.sh") << "sh -c 'printf \"\\033]52;c;?\\007\"; read x < " << ended << "'\n"
                                  << "cat -v > " << got << "\necho read-done\n";
  const std::set<pid_t> shells = children_named(s.dovrin->pid(), "bash");
  ASSERT_EQ(shells.size(), 1u);
  s.fresh_prompt("sharing");
  s.type("sh " + (dir / "share.sh").string());
  s.key("Return");
  std::optional<Window> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = s.display.find_window(kQuestion)) && s.display.is_viewable(*dialog); }))
      << s.screen();

  std::set<pid_t> script;
  ASSERT_TRUE(eventually([&] { return (script = children_named(*shells.begin(), "sh")).size() == 1; }));
  ASSERT_TRUE(eventually([&] { return children_named(*script.begin(), "sh").size() == 1; }));
  std::ofstream(ended) << "ended\n";  // the program that asked ends
  ASSERT_TRUE(eventually([&] { return children_named(*script.begin(), "sh").empty(); }));
  // Allow at once, while the question is still up (in one call, so that the
  // keys go nowhere once it has gone): whatever it sends, the next program
  // of the script reads.
  if (s.display.find_window(kQuestion))
    s.display.xdotool("windowactivate --sync " + std::to_string(*dialog) + " key alt+a");
  EXPECT_TRUE(eventually([&] { return !s.display.find_window(kQuestion); })) << "the question outlived its program";
  ASSERT_TRUE(eventually([&] { return children_named(*script.begin(), "cat").size() == 1; })) << s.screen();

  s.display.xdotool("windowactivate --sync " + std::to_string(s.main));
  s.type("END");
  s.key("Return ctrl+d");
  ASSERT_TRUE(s.shows("\nread-done")) << s.screen();
  const std::string read = dovrin_test::read_file(got);
  EXPECT_EQ(read.find("52;"), std::string::npos) << "the next program read the clipboard: " << read;
  EXPECT_NE(read.find("END"), std::string::npos) << read;
  EXPECT_EQ(s.screen().find("52;c;"), std::string::npos) << s.screen();
  s.fresh_prompt("shared");
}

}  // namespace
}  // namespace desktop_test
