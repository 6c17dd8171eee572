// Typing into a project's terminal as a user does: the real dovrin under
// Xvfb with openbox, bash and other real programs in the embedded terminal,
// keys typed with xdotool, what the programs did read on the screen text
// seam (or the pixels), and the X selections read with xclip. One app start
// serves every case; each case leaves bash at a fresh prompt.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "desktop_session.h"

namespace desktop_test {
namespace {

// A program's standard output, or nothing when it failed.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The terminal's box in the main window.
constexpr int kBoxX = 40, kBoxY = 60, kBoxWidth = 720, kBoxHeight = 400;

struct InputSession {
  XDisplay display;
  std::unique_ptr<Child> openbox;
  dovrin_test::TempDir project;
  dovrin_test::TempDir screens;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int left = 0, top = 0;

  InputSession() {
    openbox = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                      std::map<std::string, std::string>{{"DISPLAY", display.name()}});
    if (!eventually([&] { return display.has_window_manager(); })) throw std::runtime_error("no openbox");
    dovrin = std::make_unique<DovrinDesktop>(
        display, std::map<std::string, std::string>{
                     {"SHELL", "/bin/bash"},
                     {"DOVRIN_TEST_TERMINAL_SCREENS", screens.path().string()},
                     // A layout other than US: Alt must still be Meta.
                     {"XKB_DEFAULT_LAYOUT", "de"},
                 });
    auto config = dovrin->home() / "config" / "halvane";
    std::filesystem::create_directories(config);
    // The engine times clicks as it handles them: on a loaded machine the
    // main loop may take longer between a double-click's two presses than
    // the desktop's interval.
    std::ofstream(config / "config") << "command = /bin/bash --norc --noprofile\nclick-repeat-interval = 60000\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    std::optional<Window> found;
    if (!eventually([&] { return (found = display.find_window("Dovrin")) && display.is_viewable(*found); }))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output());
    main = *found;
    std::tie(left, top) = display.position_of(main);
    std::string args = R"({"projectId":1,"workingDirectory":")" + project.path().string() + R"(","x":)" +
                       std::to_string(kBoxX) + R"(,"y":)" + std::to_string(kBoxY) + R"(,"width":)" +
                       std::to_string(kBoxWidth) + R"(,"height":)" + std::to_string(kBoxHeight) + "}";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", args);
    if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
    if (!eventually([&] { return screen().find("bash-") != std::string::npos; }))
      throw std::runtime_error("no prompt: [" + screen() + "] " + dovrin->error_output());
    display.xdotool("windowfocus --sync " + std::to_string(main));
  }

  // The engine's screen of the terminal, rows joined by newlines.
  std::string screen() const {
    std::ifstream in(screens.path() / "1.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool shows(const std::string& needle, double seconds = test_wait::kHangSeconds) const {
    return eventually([&] { return screen().find(needle) != std::string::npos; }, seconds);
  }
  void type(const std::string& text) const {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    display.xdotool("type --delay 15 " + quoted + "'");
  }
  void key(const std::string& keys) const { display.xdotool("key --delay 30 " + keys); }
  // A command line typed and run; `marker` shows once it has run.
  void run(const std::string& command, const std::string& marker) const {
    type(command);
    key("Return");
    EXPECT_TRUE(shows(marker)) << command << "\n" << screen();
  }
  // A point of the terminal box on the screen.
  std::pair<int, int> at(int x, int y) const { return {left + kBoxX + x, top + kBoxY + y}; }
  void click(int x, int y, int button, int repeat = 1) const {
    auto [sx, sy] = at(x, y);
    display.xdotool("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
    display.xdotool("click --repeat " + std::to_string(repeat) + " --delay 60 " + std::to_string(button));
  }
  std::string selection(const char* which) const {
    return output_of("DISPLAY=" + display.name() + " timeout 5 xclip -o -selection " + which + " 2>/dev/null");
  }
  void set_selection(const char* which, const std::string& text) const {
    std::string command = "printf '%s' '" + text + "' | DISPLAY=" + display.name() + " xclip -selection " + which +
                          " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return selection(which) == text; }));
  }
  // A clear screen and a fresh prompt, with a marker to wait on.
  void fresh_prompt(const std::string& marker) const { run("clear; echo " + marker + "-ready", marker + "-ready"); }
};

class TerminalInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new InputSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static InputSession* session;
};
InputSession* TerminalInput::session = nullptr;

// Typed keys are keys: a program that turned bracketed paste on sees no
// paste brackets around them.
TEST_F(TerminalInput, TypedKeysAreNoPaste) {
  InputSession& s = *session;
  s.fresh_prompt("paste");
  s.type("printf '\\e[?2004h'; cat -v");
  s.key("Return");
  s.type("ab");
  s.key("Return");
  EXPECT_TRUE(s.shows("\nab\n")) << s.screen();
  EXPECT_EQ(s.screen().find("^[[200~"), std::string::npos) << s.screen();
  s.key("ctrl+c");
}

// Readline editing: the command that runs is the edited one.
TEST_F(TerminalInput, ReadlineEditsTheLine) {
  InputSession& s = *session;
  s.fresh_prompt("edit");
  s.type("echo wrd");
  s.key("Left Left");
  s.type("o");
  s.key("Return");
  EXPECT_TRUE(s.shows("\nword\n")) << s.screen();
}

// Alt+b moves back a word in readline, on a German layout too.
TEST_F(TerminalInput, AltBMovesAWord) {
  InputSession& s = *session;
  s.fresh_prompt("meta");
  s.type("echo one two");
  s.key("alt+b");
  s.type("X");
  s.key("Return");
  EXPECT_TRUE(s.shows("\none Xtwo\n")) << s.screen();
}

// vim opens a file, moves, deletes, writes and quits back to the shell.
TEST_F(TerminalInput, VimEditsAndQuits) {
  InputSession& s = *session;
  std::ofstream(s.project.path() / "file.txt") << "one\ntwo\n";
  s.fresh_prompt("vim");
  s.type("vim -u NONE file.txt");
  s.key("Return");
  ASSERT_TRUE(s.shows("file.txt")) << s.screen();
  s.type("jx:wq");
  s.key("Return");
  // Back at the shell, which runs what is typed next.
  s.run("echo vim-back", "\nvim-back\n");
  std::ifstream in(s.project.path() / "file.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\nwo\n");
}

// tmux's prefix keys: Ctrl-b % splits the window, Ctrl-b d detaches.
TEST_F(TerminalInput, TmuxPrefixKeysSplitAndDetach) {
  InputSession& s = *session;
  const std::string socket = (s.project.path() / "tmux.sock").string();
  s.fresh_prompt("tmux");
  s.type("tmux -S " + socket + " -f /dev/null new-session");
  s.key("Return");
  auto panes = [&] {
    std::string out = output_of("tmux -S " + socket + " list-panes 2>/dev/null");
    return std::count(out.begin(), out.end(), '\n');
  };
  ASSERT_TRUE(eventually([&] { return panes() == 1; })) << s.screen();
  s.key("ctrl+b");
  s.type("%");
  EXPECT_TRUE(eventually([&] { return panes() == 2; })) << s.screen();
  s.key("ctrl+b");
  s.type("d");
  EXPECT_TRUE(s.shows("[detached")) << s.screen();
  std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str());
}

// X11 selections: a double-click selection is PRIMARY (not CLIPBOARD), a
// middle click pastes PRIMARY, Ctrl+Shift+C and Ctrl+Shift+V go through
// CLIPBOARD.
TEST_F(TerminalInput, SelectionsAreXSelections) {
  InputSession& s = *session;
  s.set_selection("clipboard", "fromclipboard");
  s.fresh_prompt("select");
  // One long word over many rows: a double-click in the middle selects it.
  s.run("printf 'selectme%.0s' $(seq 150); echo; echo printed", "printed\n");
  s.click(kBoxWidth / 2, kBoxHeight / 3, 1, 2);
  EXPECT_TRUE(eventually([&] { return s.selection("primary").find("selectmeselectme") != std::string::npos; }))
      << "PRIMARY: " << s.selection("primary");
  EXPECT_EQ(s.selection("clipboard"), "fromclipboard");

  // Explicit copy goes to CLIPBOARD, and paste comes from there.
  s.key("ctrl+shift+c");
  EXPECT_TRUE(eventually([&] { return s.selection("clipboard").find("selectmeselectme") != std::string::npos; }))
      << "CLIPBOARD: " << s.selection("clipboard");
  s.set_selection("clipboard", "echo pasted-from-clipboard");
  s.fresh_prompt("paste");
  s.key("ctrl+shift+v");
  // A paste comes from the selection's owner in its own time: Return waits for it.
  ASSERT_TRUE(s.shows("# echo pasted-from-clipboard")) << s.screen();
  s.key("Return");
  EXPECT_TRUE(s.shows("\npasted-from-clipboard\n")) << s.screen();

  // The middle button pastes PRIMARY.
  s.set_selection("primary", "echo pasted-from-primary");
  s.fresh_prompt("middle");
  s.click(kBoxWidth / 2, kBoxHeight / 2, 2);
  ASSERT_TRUE(s.shows("# echo pasted-from-primary")) << s.screen();
  s.key("Return");
  EXPECT_TRUE(s.shows("\npasted-from-primary\n")) << s.screen();
}

// Shift+PageUp shows older lines; Shift+End comes back to the bottom, from
// where Shift+PageUp shows the same older lines again. Frames are compared
// with frames of the same view, so a frame that is late under load cannot
// pass for another.
TEST_F(TerminalInput, ShiftPageUpScrollsTheView) {
  InputSession& s = *session;
  s.fresh_prompt("scroll");
  s.run("seq 1 300; echo counted", "counted\n");
  ASSERT_TRUE(s.shows("counted\nbash-")) << s.screen();
  auto top_rows = [&] {
    auto [x, y] = s.at(0, 0);
    return s.display.screen_pixels(x, y, kBoxWidth, kBoxHeight / 4);
  };
  // The view once a frame is on screen (the box is black before the first
  // one, which comes late on a loaded machine) and two looks 300 ms apart agree.
  auto settled = [&] {
    std::vector<uint32_t> now;
    EXPECT_TRUE(eventually([&] {
      auto first = top_rows();
      if (first[0] == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      now = top_rows();
      return first == now;
    })) << "the view never settled";
    return now;
  };
  const std::vector<uint32_t> before = settled();
  s.key("shift+Prior");
  EXPECT_TRUE(eventually([&] { return top_rows() != before; })) << "the view did not move";
  const std::vector<uint32_t> older = settled();
  s.key("shift+End");
  EXPECT_TRUE(eventually([&] { return top_rows() != older; })) << "the view did not come back";
  s.key("shift+Prior");
  EXPECT_TRUE(eventually([&] { return top_rows() == older; })) << "Shift+End did not reach the bottom";
}

}  // namespace
}  // namespace desktop_test
