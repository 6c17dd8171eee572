// Typing into a project's terminal on a Wayland desktop: the real dovrin on
// a headless sway, bash and vim in the embedded terminal, keys typed with
// wtype (which sends a keymap of its own, its keys at codes no US keyboard
// has), what the programs read on the screen text seam and the cursor on
// grim's pixels. One app start serves every case; each leaves bash at a
// fresh prompt.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "desktop_session.h"
#include "test_support.h"
#include "wayland_session.h"

namespace desktop_test {
namespace {

constexpr uint32_t kCursor = 0xFF0000;

bool near(uint32_t p, uint32_t colour) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 24) return false;
  return true;
}

// The box of the cursor's colour in an image: x, y, width, height; empty
// when the image shows no cursor.
std::optional<Rect> cursor_in(const Image& image) {
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (near(image.at(x, y), kCursor)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

struct WaylandSession {
  WaylandDisplay display;
  dovrin_test::TempDir project;
  std::unique_ptr<DovrinDesktop> dovrin;
  Rect window;

  WaylandSession() {
    auto env = display.client_env();
    env["SHELL"] = "/bin/bash";
    dovrin = std::make_unique<DovrinDesktop>(env);
    std::ofstream(dovrin->engine_config())
        << "command = /bin/bash --norc --noprofile\n"
           "cursor-color = ff0000\ncursor-style = block\ncursor-style-blink = false\n"
           // The shell integration would make it a bar at the prompt.
           "shell-integration-features = no-cursor\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    std::optional<Rect> found;
    if (!eventually([&] { return (found = display.window_rect("Dovrin")) && found->width > 0; }, test_wait::kHangSeconds))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output());
    window = *found;
    std::string args = R"({"projectId":1,"workingDirectory":")" + project.path().string() +
                       R"(","x":40,"y":60,"width":720,"height":400})";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", args);
    if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
    if (!eventually([&] { return screen().find("bash-") != std::string::npos; }, test_wait::kHangSeconds))
      throw std::runtime_error("no prompt: [" + screen() + "] " + dovrin->error_output());
    if (!eventually([&] { return display.focused("Dovrin"); }, test_wait::kHangSeconds))
      throw std::runtime_error("the main window never had the keyboard");
  }

  std::string screen() const { return terminal_screen(*dovrin, 1); }
  bool shows(const std::string& needle) const {
    return eventually([&] { return screen().find(needle) != std::string::npos; }, test_wait::kHangSeconds);
  }
  void type(const std::string& text) const { EXPECT_EQ(display.type(text), 0) << text; }
  void key(const std::string& name) const { EXPECT_EQ(display.wtype("-k " + name), 0) << name; }
  void ctrl(const std::string& letter) const {
    EXPECT_EQ(display.wtype("-M ctrl " + shell_quoted(letter) + " -m ctrl"), 0) << letter;
  }
  void run(const std::string& command, const std::string& marker) const {
    type(command);
    key("Return");
    EXPECT_TRUE(shows(marker)) << command << "\n" << screen();
  }
  // Quoted as typed, so that only the echo's output shows the marker.
  void fresh_prompt(const std::string& marker) const { run("clear; echo " + marker + "-'ready'", marker + "-ready"); }
  std::optional<Rect> cursor() const {
    auto image = display.pixels(window);
    return image ? cursor_in(*image) : std::nullopt;
  }
  // The cursor once the frames have caught up with the text (two looks
  // 500 ms apart agree): frames may come later than the text under load.
  std::optional<Rect> settled_cursor() const {
    std::optional<Rect> now;
    eventually([&] {
      auto first = cursor();
      if (!first) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      now = cursor();
      return now && now->x == first->x && now->y == first->y;
    }, test_wait::kHangSeconds);
    return now;
  }
};

class WaylandTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session = new WaylandSession(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static WaylandSession* session;
};
WaylandSession* WaylandTerminal::session = nullptr;

// Every letter, capitals, digits and Return reach readline as typed.
TEST_F(WaylandTerminal, EveryKeyReachesReadline) {
  WaylandSession& s = *session;
  s.fresh_prompt("letters");
  s.run("echo abcdefghijklmnopqrstuvwxyz ABC 0123456789", "\nabcdefghijklmnopqrstuvwxyz ABC 0123456789\n");
}

// Ctrl+C interrupts a running program and bash prompts again.
TEST_F(WaylandTerminal, CtrlCInterruptsSleep) {
  WaylandSession& s = *session;
  s.fresh_prompt("interrupt");
  s.type("sleep 100");
  s.key("Return");
  ASSERT_TRUE(s.shows("# sleep 100\n")) << s.screen();
  s.ctrl("c");
  EXPECT_TRUE(s.shows("^C\nbash-")) << s.screen();
  s.run("echo back-$((6*7))", "\nback-42\n");
}

// vim opens a file and :q quits it back to the shell.
TEST_F(WaylandTerminal, VimOpensAndQuits) {
  WaylandSession& s = *session;
  std::ofstream(s.project.path() / "file.txt") << "one\ntwo\n";
  s.fresh_prompt("vim");
  s.type("vim -u NONE file.txt");
  s.key("Return");
  ASSERT_TRUE(s.shows("\"file.txt\" 2 lines")) << s.screen();
  s.type(":q");
  s.key("Return");
  // Keys typed before vim has gone may be read by vim as it ends.
  ASSERT_TRUE(s.shows("file.txt\nbash-")) << s.screen();
  s.run("echo vim-back", "\nvim-back\n");
}

// The cursor is drawn where the typed keys put it: four letters move it
// four of its own widths to the right, on the same row.
TEST_F(WaylandTerminal, TheCursorFollowsTheTypedKeys) {
  WaylandSession& s = *session;
  s.fresh_prompt("cursor");
  std::optional<Rect> before = s.settled_cursor(), after;
  ASSERT_TRUE(before.has_value()) << "no cursor on screen";
  s.type("abcd");
  ASSERT_TRUE(s.shows("# abcd")) << s.screen();
  auto moved = [&] { return (after = s.cursor()) && after->x - before->x == 4 * before->width; };
  EXPECT_TRUE(eventually(moved, test_wait::kHangSeconds)) << "cursor at x " << before->x << ", width " << before->width << ", then at x "
                                      << (after ? after->x : -1);
  if (after) { EXPECT_EQ(after->y, before->y); }
  s.ctrl("u");
}

// Hidden, the terminal leaves the window (nothing of it stays over the
// page); shown again in a box moved right and down, it is drawn there, the
// cursor moved by just as much.
TEST_F(WaylandTerminal, HiddenItLeavesTheWindowAndShownItFollowsItsBox) {
  WaylandSession& s = *session;
  s.fresh_prompt("moved");
  const std::optional<Rect> before = s.settled_cursor();
  ASSERT_TRUE(before.has_value()) << "no cursor on screen";
  auto box = [&](int x, int y) {
    return R"({"projectId":1,"workingDirectory":")" + s.project.path().string() + R"(","x":)" + std::to_string(x) +
           R"(,"y":)" + std::to_string(y) + R"(,"width":720,"height":400})";
  };
  ASSERT_EQ(s.dovrin->call(s.dovrin->main_token(), "hide_embedded_terminal", R"({"projectId":1})").status, 200);
  EXPECT_TRUE(eventually([&] { return !s.cursor(); }, test_wait::kHangSeconds)) << "the cursor stays on screen";

  ASSERT_EQ(s.dovrin->call(s.dovrin->main_token(), "show_embedded_terminal", box(140, 100)).status, 200);
  std::optional<Rect> after;
  EXPECT_TRUE(eventually([&] {
    after = s.cursor();
    return after && after->x - before->x == 100 && after->y - before->y == 40;
  }, test_wait::kHangSeconds)) << "cursor at " << before->x << "," << before->y << ", then at "
                               << (after ? std::to_string(after->x) + "," + std::to_string(after->y) : "none");
  ASSERT_EQ(s.dovrin->call(s.dovrin->main_token(), "show_embedded_terminal", box(40, 60)).status, 200);
  EXPECT_TRUE(eventually([&] {
    after = s.cursor();
    return after && after->x == before->x && after->y == before->y;
  }, test_wait::kHangSeconds)) << "the cursor did not come back";
}

// A line typed after Ctrl+Shift+W at a prompt, at once and after a pause of
// the user's, reaches the next shell whole: its first key starts that
// shell in the view, and none is lost while it starts.
TEST_F(WaylandTerminal, KeysTypedAfterCtrlShiftWReachTheNextShell) {
  WaylandSession& s = *session;
  s.fresh_prompt("closing");
  int round = 0;
  for (const int pause_ms : {0, 500, 1000, 2000}) {
    SCOPED_TRACE("typed " + std::to_string(pause_ms) + " ms after the close");
    const std::set<pid_t> before = children_named(s.dovrin->pid(), "bash");
    ASSERT_EQ(before.size(), 1u) << s.screen();
    const std::string word = "base64-round" + std::to_string(++round);
    EXPECT_EQ(s.display.wtype("-M ctrl -M shift w -m shift -m ctrl"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    s.type("echo " + word + "-4\"\"2");
    s.key("Return");
    EXPECT_TRUE(s.shows("\n" + word + "-42\n")) << s.screen();
    EXPECT_TRUE(eventually([&] {
      const std::set<pid_t> now = children_named(s.dovrin->pid(), "bash");
      return now.size() == 1 && !now.contains(*before.begin());
    }, test_wait::kHangSeconds)) << "not the next shell";
  }
}

// Sway offers no global shortcut through the desktop portal: none registers,
// and the launcher's footer says how to reach it instead (the tray menu, or a
// key of the user's own bound to `dovrin --launcher`).
TEST_F(WaylandTerminal, NoGlobalShortcutRegisters) {
  WaylandSession& s = *session;
  EXPECT_TRUE(eventually([&] {
    return s.dovrin->error_output().find("failed to register global shortcut Alt+Space: ") != std::string::npos;
  })) << s.dovrin->error_output();
  EXPECT_FALSE(s.dovrin->shortcut_registered("Alt+Space"));
  EXPECT_FALSE(s.dovrin->shortcut_registered("CommandOrControl+Shift+D"));
  const std::string footer = s.dovrin->call(s.dovrin->launcher_token(), "launcher_shortcuts", "{}").body;
  EXPECT_EQ(footer.find(R"("status":"registered")"), std::string::npos) << footer;
  EXPECT_NE(footer.find("dovrin --launcher"), std::string::npos) << footer;
}

}  // namespace
}  // namespace desktop_test
