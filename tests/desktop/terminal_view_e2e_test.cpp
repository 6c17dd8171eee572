// What the terminal view itself turns X events into, in the real dovrin
// under Xvfb with openbox: the wheel's direction, typing after scrolling
// back, the presses of a double- and triple-click, and presses of a key
// pressed again after its release. One app start serves every case.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "desktop_session.h"

namespace desktop_test {
namespace {

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

constexpr int kBoxX = 40, kBoxY = 60, kBoxWidth = 720, kBoxHeight = 400;

struct ViewSession {
  XDisplay display;
  std::unique_ptr<Child> openbox;
  dovrin_test::TempDir project;
  dovrin_test::TempDir screens;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int left = 0, top = 0;

  ViewSession() {
    openbox = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                      std::map<std::string, std::string>{{"DISPLAY", display.name()}});
    if (!eventually([&] { return display.has_window_manager(); }, test_wait::kHangSeconds)) throw std::runtime_error("no openbox");
    dovrin = std::make_unique<DovrinDesktop>(
        display, std::map<std::string, std::string>{{"SHELL", "/bin/bash"},
                                                    {"DOVRIN_TEST_TERMINAL_SCREENS", screens.path().string()}});
    auto config = dovrin->home() / "config" / "halvane";
    std::filesystem::create_directories(config);
    // Clicks are timed as the engine handles them: a loaded machine must not
    // split a double-click.
    std::ofstream(config / "config") << "command = /bin/bash --norc --noprofile\nclick-repeat-interval = 60000\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    std::optional<Window> found;
    if (!eventually([&] { return (found = display.find_window("Dovrin")) && display.is_viewable(*found); }, test_wait::kHangSeconds))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output());
    main = *found;
    std::tie(left, top) = display.position_of(main);
    std::string args = R"({"projectId":1,"workingDirectory":")" + project.path().string() + R"(","x":)" +
                       std::to_string(kBoxX) + R"(,"y":)" + std::to_string(kBoxY) + R"(,"width":)" +
                       std::to_string(kBoxWidth) + R"(,"height":)" + std::to_string(kBoxHeight) + "}";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", args);
    if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
    if (!eventually([&] { return screen().find("bash-") != std::string::npos; }, test_wait::kHangSeconds))
      throw std::runtime_error("no prompt: [" + screen() + "] " + dovrin->error_output());
    display.xdotool("windowfocus --sync " + std::to_string(main));
  }

  std::string screen() const {
    std::ifstream in(screens.path() / "1.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool shows(const std::string& needle) const {
    return eventually([&] { return screen().find(needle) != std::string::npos; });
  }
  void type(const std::string& text) const {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    display.xdotool("type --delay 15 " + quoted + "'");
  }
  void key(const std::string& keys) const { display.xdotool("key --delay 30 " + keys); }
  void run(const std::string& command, const std::string& marker) const {
    type(command);
    key("Return");
    EXPECT_TRUE(shows(marker)) << command << "\n" << screen();
  }
  void fresh_prompt(const std::string& marker) const { run("clear; echo " + marker + "-ready", marker + "-ready"); }
  void mouse_to(int x, int y) const {
    display.xdotool("mousemove --sync " + std::to_string(left + kBoxX + x) + " " + std::to_string(top + kBoxY + y));
  }
  void click(int x, int y, int button, int repeat = 1) const {
    mouse_to(x, y);
    display.xdotool("click --repeat " + std::to_string(repeat) + " --delay 60 " + std::to_string(button));
  }
  std::string primary() const {
    return output_of("DISPLAY=" + display.name() + " timeout 5 xclip -o -selection primary 2>/dev/null");
  }
  // The top quarter of the box as the screen shows it.
  std::vector<uint32_t> top_rows() const {
    return display.screen_pixels(left + kBoxX, top + kBoxY, kBoxWidth, kBoxHeight / 4);
  }
  // The view once a frame is on screen and two looks 300 ms apart agree.
  std::vector<uint32_t> settled() const {
    std::vector<uint32_t> now;
    EXPECT_TRUE(eventually([&] {
      auto first = top_rows();
      if (first[0] == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      now = top_rows();
      return first == now;
    })) << "the view never settled";
    return now;
  }
};

class TerminalView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new ViewSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static ViewSession* session;
};
ViewSession* TerminalView::session = nullptr;

// The wheel up shows older lines (at the bottom, down has nowhere to go); as
// many notches down come back to the bottom. Typed while scrolled back, a key
// brings the view to the bottom too.
TEST_F(TerminalView, WheelScrollsBackAndTypingReturnsToTheBottom) {
  ViewSession& s = *session;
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
  ViewSession& s = *session;
  s.run("clear; printf 'beta gamma\\n'; echo clicks-ready", "clicks-ready");
  ASSERT_TRUE(s.shows("beta gamma\nclicks-ready")) << s.screen();
  s.click(4, 4, 1, 2);
  EXPECT_TRUE(eventually([&] { return s.primary() == "beta"; })) << "PRIMARY: " << s.primary();
  s.click(4, 4, 1, 3);
  EXPECT_TRUE(eventually([&] { return s.primary().rfind("beta gamma", 0) == 0; })) << "PRIMARY: " << s.primary();
  s.click(kBoxWidth / 2, kBoxHeight - 10, 1);  // a plain click clears the selection
}

// A key pressed, released and pressed again is two presses, not a press and
// a repeat: a program asking for event types (kitty flags 1 and 2) reads
// press, release, press, release.
TEST_F(TerminalView, AKeyPressedAgainIsAPressNotARepeat) {
  ViewSession& s = *session;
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
