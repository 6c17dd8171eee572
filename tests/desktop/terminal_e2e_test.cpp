// A project's terminal in the main window of the real binary under Xvfb:
// shown at the page's box, typed into with xdotool, moved with the box,
// hidden, and reset (its shell ends).

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "desktop_session.h"

namespace desktop_test {
namespace {

// The terminal's colours, set in the engine's configuration file.
constexpr uint32_t kBackground = 0x123456;
constexpr uint32_t kForeground = 0xF0E0A0;

std::string show_args(const std::filesystem::path& dir, int x, int y, int width, int height) {
  return R"({"projectId":1,"workingDirectory":")" + dir.string() + R"(","x":)" + std::to_string(x) +
         R"(,"y":)" + std::to_string(y) + R"(,"width":)" + std::to_string(width) + R"(,"height":)" +
         std::to_string(height) + "}";
}

int count_near(const std::vector<uint32_t>& pixels, uint32_t colour) {
  int n = 0;
  for (uint32_t p : pixels) {
    auto d = [&](int shift) { return std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)); };
    if (d(16) < 40 && d(8) < 40 && d(0) < 40) ++n;
  }
  return n;
}

struct TerminalSession {
  XDisplay display;
  dovrin_test::TempDir project;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int left = 0, top = 0;  // the main window on the screen

  explicit TerminalSession(const std::vector<std::string>& xvfb_args = {}) : display(1600, 1000, xvfb_args) {
    dovrin = std::make_unique<DovrinDesktop>(display, std::map<std::string, std::string>{{"SHELL", "/bin/sh"}});
    // Read when the first terminal starts the engine.
    std::ofstream(dovrin->engine_config())
        << "command = /bin/sh\nbackground = " << std::hex << kBackground << "\nforeground = " << kForeground << "\n";
    main = started_main_window(display, *dovrin);
    std::tie(left, top) = display.position_of(main);
  }

  // The lines the engine's screen of project 1 holds.
  std::vector<std::string> screen_lines() {
    std::istringstream in(terminal_screen(*dovrin, 1));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A viewable top-level window of the program besides the main one (a dialog).
  std::optional<Window> other_window() {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display.x(), DefaultRootWindow(display.x()), &root, &up, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (children[i] == main || !display.is_viewable(children[i])) continue;
      XClassHint hint{};
      if (XGetClassHint(display.x(), children[i], &hint) != 0) {
        if (hint.res_name != nullptr && std::string(hint.res_name).find("dovrin") != std::string::npos)
          found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Reply call(const std::string& command, const std::string& json) {
    return dovrin->call(dovrin->main_token(), command, json);
  }
  // The screen in a rectangle of the main window.
  std::vector<uint32_t> pixels(int x, int y, int width, int height) {
    return display.screen_pixels(left + x, top + y, width, height);
  }
  // Whether the terminal's background fills the rectangle's corners.
  bool terminal_covers(int x, int y, int width, int height) {
    auto corner = [&](int cx, int cy) { return count_near(pixels(cx, cy, 1, 1), kBackground) == 1; };
    return corner(x + 1, y + 1) && corner(x + width - 2, y + 1) && corner(x + 1, y + height - 2) &&
           corner(x + width - 2, y + height - 2);
  }
};

TEST(DesktopTerminal, AShellAtThePagesBoxTypedIntoMovedHiddenAndReset) {
  TerminalSession s;
  const pid_t dovrin = s.dovrin->pid();

  Reply shown = s.call("show_embedded_terminal", show_args(s.project.path(), 40, 60, 640, 320));
  ASSERT_EQ(shown.status, 200) << shown.body << s.dovrin->error_output();
  EXPECT_EQ(shown.body, "null");
  ASSERT_TRUE(eventually([&] { return s.terminal_covers(40, 60, 640, 320); })) << s.dovrin->error_output();
  // Only the box: the page around it shows.
  EXPECT_EQ(count_near(s.pixels(30, 50, 1, 1), kBackground), 0);
  EXPECT_EQ(count_near(s.pixels(700, 400, 1, 1), kBackground), 0);
  std::set<pid_t> shells;
  ASSERT_TRUE(eventually([&] { return (shells = children_named(dovrin, "sh")).size() == 1; }));

  // Typing reaches the shell: its output lands on the screen.
  ASSERT_EQ(s.display.xdotool("windowfocus --sync " + std::to_string(s.main)), 0);
  int before = count_near(s.pixels(40, 60, 640, 320), kForeground);
  ASSERT_EQ(s.display.xdotool("type --delay 20 'echo ok > typed.txt; echo ok'"), 0);
  ASSERT_EQ(s.display.xdotool("key Return"), 0);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(s.project.path() / "typed.txt"); }))
      << "the typed command never ran in the project folder";
  EXPECT_TRUE(eventually([&] {
    auto lines = s.screen_lines();
    return std::find(lines.begin(), lines.end(), "ok") != lines.end();
  })) << "the screen never showed the output";
  EXPECT_TRUE(eventually([&] { return count_near(s.pixels(40, 60, 640, 320), kForeground) > before + 20; }))
      << "no more text showed in the terminal";

  // The window grows and the page's box with it: the view follows.
  ASSERT_EQ(s.display.xdotool("windowsize --sync " + std::to_string(s.main) + " 1400 900"), 0);
  ASSERT_EQ(s.call("show_embedded_terminal", show_args(s.project.path(), 100, 120, 800, 500)).status, 200);
  EXPECT_TRUE(eventually([&] { return s.terminal_covers(100, 120, 800, 500); }));
  EXPECT_TRUE(eventually([&] { return count_near(s.pixels(50, 70, 1, 1), kBackground) == 0; }));
  EXPECT_EQ(children_named(dovrin, "sh"), shells) << "a show of the same project keeps its shell";

  // Hidden, the page shows where the terminal was; the shell goes on.
  ASSERT_EQ(s.call("hide_embedded_terminal", R"({"projectId":1})").status, 200);
  EXPECT_TRUE(eventually([&] { return count_near(s.pixels(100, 120, 800, 500), kBackground) < 100; }));
  EXPECT_EQ(children_named(dovrin, "sh"), shells);

  // Reset ends the shell; the next show starts a new one.
  ASSERT_EQ(s.call("reset_embedded_terminal", R"({"projectId":1})").status, 200);
  EXPECT_TRUE(eventually([&] { return children_named(dovrin, "sh").empty(); })) << "the shell outlived the reset";
  ASSERT_EQ(s.call("show_embedded_terminal", show_args(s.project.path(), 100, 120, 800, 500)).status, 200);
  std::set<pid_t> next;
  EXPECT_TRUE(eventually([&] { return (next = children_named(dovrin, "sh")).size() == 1; }));
  EXPECT_NE(next, shells);
}

// A display without shared memory (a remote X server) gets the frames as
// plain images: the view still shows the terminal and what is typed.
TEST(DesktopTerminal, WithoutSharedMemoryTheViewStillShowsWhatIsTyped) {
  TerminalSession s({"-extension", "MIT-SHM"});
  ASSERT_EQ(s.call("show_embedded_terminal", show_args(s.project.path(), 40, 60, 640, 320)).status, 200);
  ASSERT_TRUE(eventually([&] { return s.terminal_covers(40, 60, 640, 320); })) << s.dovrin->error_output();
  // Keys typed before the shell runs may find nothing to reach yet.
  ASSERT_TRUE(eventually([&] { return children_named(s.dovrin->pid(), "sh").size() == 1; }));
  ASSERT_EQ(s.display.xdotool("windowfocus --sync " + std::to_string(s.main)), 0);
  const int before = count_near(s.pixels(40, 60, 640, 320), kForeground);
  ASSERT_EQ(s.display.xdotool("type --delay 20 'echo plain'"), 0);
  ASSERT_EQ(s.display.xdotool("key Return"), 0);
  EXPECT_TRUE(eventually([&] {
    auto lines = s.screen_lines();
    return std::find(lines.begin(), lines.end(), "plain") != lines.end();
  })) << "the typed command never ran";
  EXPECT_TRUE(eventually([&] { return count_near(s.pixels(40, 60, 640, 320), kForeground) > before + 20; }))
      << "no more text showed in the terminal";
}

// A paste that could run commands asks the user first, and runs only when
// the user says so.
TEST(DesktopTerminal, AnUnsafePasteWaitsForTheUsersAnswer) {
  TerminalSession s;
  ASSERT_EQ(s.call("show_embedded_terminal", show_args(s.project.path(), 40, 60, 640, 320)).status, 200);
  ASSERT_TRUE(eventually([&] { return s.terminal_covers(40, 60, 640, 320); }));
  ASSERT_EQ(s.display.xdotool("windowfocus --sync " + std::to_string(s.main)), 0);
  const std::string& name = s.display.name();
  auto copy = [&](const std::string& text) {
    std::string command = "printf '" + text + "' | DISPLAY=" + name + " xclip -selection clipboard >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // xclip owns the clipboard only once it has read its input: paste after that.
    std::string expected = text;  // printf turns the trailing backslash-n into a line feed
    if (expected.ends_with("\\n")) expected.replace(expected.size() - 2, 2, "\n");
    if (const size_t nul = expected.find("\\0"); nul != std::string::npos) expected.replace(nul, 2, std::string(1, '\0'));
    ASSERT_TRUE(eventually([&] {
      FILE* out = popen(("DISPLAY=" + name + " timeout 5 xclip -o -selection clipboard 2>/dev/null").c_str(), "r");
      if (out == nullptr) return false;
      std::string got;
      char buf[256];
      for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
      pclose(out);
      return got == expected;
    })) << "the clipboard never held " << text;
  };
  auto answer = [&](const std::string& key) {
    std::optional<Window> dialog;
    EXPECT_TRUE(eventually([&] { return (dialog = s.other_window()).has_value(); }))
        << "no question was asked: " << s.dovrin->error_output();
    if (!dialog) return;
    s.display.xdotool("windowfocus --sync " + std::to_string(*dialog));
    s.display.xdotool("key " + key);
    EXPECT_TRUE(eventually([&] { return !s.display.is_viewable(*dialog); }));
  };

  copy("echo refused > refused.txt\\n");
  ASSERT_TRUE(eventually([&] { return s.display.xdotool("key ctrl+shift+v") == 0; }));
  answer("Escape");
  copy("echo pasted > pasted.txt\\n");
  s.display.xdotool("windowfocus --sync " + std::to_string(s.main));
  s.display.xdotool("key ctrl+shift+v");
  answer("alt+p");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(s.project.path() / "pasted.txt"); }));
  EXPECT_FALSE(std::filesystem::exists(s.project.path() / "refused.txt"));

  // Nothing after a NUL byte is lost: the NUL arrives as a blank.
  copy("echo a\\0b > nul.txt\\n");
  s.display.xdotool("windowfocus --sync " + std::to_string(s.main));
  s.display.xdotool("key ctrl+shift+v");
  answer("alt+p");
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(s.project.path() / "nul.txt");
    return std::string(std::istreambuf_iterator<char>(in), {}) == "a b\n";
  }));
}

TEST(DesktopTerminal, RefusedShows) {
  TerminalSession s;
  Reply nul = s.call("show_embedded_terminal",
                     R"({"projectId":2,"workingDirectory":"/tmp\u0000x","x":0,"y":0,"width":10,"height":10})");
  EXPECT_EQ(nul.status, 400);
  EXPECT_EQ(nul.body, R"("The project path contains an invalid null byte.")");
  // Hide and reset of a project without a view succeed.
  EXPECT_EQ(s.call("hide_embedded_terminal", R"({"projectId":99})").body, "null");
  EXPECT_EQ(s.call("reset_embedded_terminal", R"({"projectId":99})").body, "null");
}

}  // namespace
}  // namespace desktop_test
