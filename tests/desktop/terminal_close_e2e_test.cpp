// Closing in the real app, on a project's terminal tab that the page itself
// places: dovrin in desktop mode under Xvfb with openbox and a session bus,
// bash in the terminal, keys typed with xdotool, the engine's screen read on
// the screen-text seam and the view found on the screen's pixels.
// Ctrl+Shift+W ends the shell into the tab's ended state, which the tab
// comes back to and starts the next shell from; the window closed by the
// window manager comes back at a second launch on the same tab.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "events_client.h"
#include "terminal_fixture.h"

namespace desktop_test {
namespace {

// The terminal's background, set in the engine's configuration: the view is
// where the window shows it.
constexpr uint32_t kBackground = 0x123456;
constexpr const char* kPrompt = "bash-";
constexpr const char* kQuestion = "Close this terminal?";

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::string text(const std::optional<Rect>& r) {
  if (!r) return "not shown";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
         std::to_string(r->height);
}

// Whether the process lives (a zombie has ended).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The main window on project 1's terminal tab, at a bash prompt.
struct ProjectTerminal {
  XDisplay display{1400, 900};
  SessionBus bus;
  TrayHost panel{bus};  // a close only hides where the tray can bring the window back
  std::unique_ptr<Child> openbox;
  dovrin_test::TempDir project;
  std::unique_ptr<DovrinDesktop> dovrin;
  Window main = 0;
  int64_t project_id = 0;

  // `profile`: what the login shell reads at its start (its start files
  // read nothing without).
  explicit ProjectTerminal(const std::string& profile = "") {
    openbox = std::make_unique<Child>(start_openbox(display));
    dovrin = std::make_unique<DovrinDesktop>(
        display, std::map<std::string, std::string>{{"SHELL", "/bin/bash"},
                                                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    std::string start_files = " --norc --noprofile";
    if (!profile.empty()) {
      std::ofstream(dovrin->home() / ".bash_profile") << profile << "PS1='bash-\\$ '\n";
      start_files = "";
    }
    std::ofstream(dovrin->engine_config())
        << "command = /bin/bash" << start_files << "\nbackground = " << std::hex << kBackground << "\n";
    main = started_main_window(display, *dovrin);
    Reply created =
        dovrin->call(dovrin->main_token(), "create_project",
                     nlohmann::json{{"input", {{"name", "closing"}, {"localPath", project.path()}}}}.dump());
    if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
    project_id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
    if (!open_tab("terminal", true))
      throw std::runtime_error("the page never placed the terminal: " + dovrin->error_output());
  }

  // Shows the project's tab; whether the terminal view then shows (`shown`) or not.
  bool open_tab(const std::string& tab, bool shown) {
    return open_project_tab(*dovrin, project_id, tab, [&] { return view().has_value() == shown; });
  }

  std::string screen() const { return terminal_screen(*dovrin, project_id); }
  bool shows(const std::string& text) const {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }

  // Where the window shows the terminal: the bounding box of its background colour.
  std::optional<Rect> view() const {
    auto [left, top] = display.position_of(main);
    auto [width, height] = display.size_of(main);
    const auto pixels = display.screen_pixels(left, top, width, height);
    int x0 = width, y0 = height, x1 = -1, y1 = -1, count = 0;
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        if (!near_colour(pixels[size_t(y) * size_t(width) + size_t(x)], kBackground)) continue;
        ++count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    if (count < 1000) return std::nullopt;
    return Rect{x0, y0, x1 - x0 + 2, y1 - y0 + 2};
  }

  // The view's box once the prompt is on it and two looks agree (the page
  // may still be laying out the first).
  std::optional<Rect> settled_view() const {
    std::optional<Rect> last, now;
    const bool settled = eventually([&] {
      last = now;
      now = view();
      return now && now == last && screen().find(kPrompt) != std::string::npos;
    });
    return settled ? now : std::nullopt;
  }

  std::set<pid_t> shells() const { return children_named(dovrin->pid(), "bash"); }

  void press_in(Window w, const std::string& keys) const {
    display.xdotool("windowactivate --sync " + std::to_string(w));
    display.xdotool("key " + keys);
  }
  // A command line typed into the main window and run.
  void run(const std::string& line) const {
    display.xdotool("windowactivate --sync " + std::to_string(main));
    display.xdotool("type --delay 15 '" + line + "'");
    display.xdotool("key Return");
  }
  std::optional<Window> question() const {
    std::optional<Window> dialog;
    return eventually([&] { return (dialog = display.find_window(kQuestion)).has_value(); }) ? dialog : std::nullopt;
  }
};

// Ctrl+Shift+W while sleep runs asks first, and Cancel keeps both; Close
// ends them into the tab's ended state (the page's line above the box pushes
// the view down), which leaving the tab and coming back keeps, with no shell
// started behind it. A key there starts the next shell, which takes typing.
TEST(TerminalClose, CtrlShiftWEndsTheShellIntoAnEndedTabThatStartsTheNext) {
  ProjectTerminal t;
  const std::optional<Rect> running = t.settled_view();
  ASSERT_TRUE(running) << t.screen() << t.dovrin->error_output();
  std::set<pid_t> shells;
  ASSERT_TRUE(eventually([&] { return (shells = t.shells()).size() == 1; }));
  const pid_t shell = *shells.begin();
  const auto ended = [&] {
    const std::optional<Rect> v = t.view();
    return v && v->y >= running->y + 16;
  };

  t.run("sleep 1000");
  std::set<pid_t> sleeping;
  ASSERT_TRUE(eventually([&] { return (sleeping = children_named(shell, "sleep")).size() == 1; })) << t.screen();
  const pid_t sleeper = *sleeping.begin();
  t.press_in(t.main, "ctrl+shift+w");
  std::optional<Window> dialog = t.question();
  ASSERT_TRUE(dialog) << "not asked while sleep runs: " << t.screen();
  t.press_in(*dialog, "Escape");
  ASSERT_TRUE(eventually([&] { return !t.display.find_window(kQuestion); }));
  EXPECT_TRUE(alive(shell) && alive(sleeper)) << "Cancel ended the session";
  EXPECT_FALSE(ended()) << "Cancel ended the session";

  t.press_in(t.main, "ctrl+shift+w");
  dialog = t.question();
  ASSERT_TRUE(dialog) << "not asked again: " << t.screen();
  t.press_in(*dialog, "alt+l");  // Close Terminal
  EXPECT_TRUE(eventually([&] { return !alive(shell) && !alive(sleeper); })) << "a live shell stayed behind";
  std::optional<Rect> left;
  EXPECT_TRUE(eventually([&] { return ended() && (left = t.view()).has_value(); })) << "no ended state: " << t.screen();

  // Another tab and back: the same ended terminal, and still no shell.
  ASSERT_TRUE(t.open_tab("overview", false));
  ASSERT_TRUE(t.open_tab("terminal", true));
  EXPECT_TRUE(eventually([&] { return t.view() == left; })) << "the tab came back without its ended state";
  EXPECT_NE(t.screen().find("sleep 1000"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.shells().empty()) << "a shell started behind the ended tab";

  // A key in the ended terminal: a new shell on the view's box, taking typing.
  t.press_in(t.main, "Return");
  EXPECT_TRUE(eventually([&] {
    const std::string text = t.screen();
    return text.find("sleep 1000") == std::string::npos && text.find(kPrompt) != std::string::npos &&
           t.view() == running;
  })) << t.screen();
  std::set<pid_t> next;
  EXPECT_TRUE(eventually([&] { return (next = t.shells()).size() == 1 && !next.contains(shell); }));
  t.run("echo NEXT-4\"\"2");
  EXPECT_TRUE(t.shows("\nNEXT-42")) << t.screen();

  // A line typed after Ctrl+Shift+W at a prompt, at once and after a
  // pause of the user's, reaches the next shell whole: its first key starts
  // that shell, and none is lost while it starts.
  int round = 0;
  for (const int pause_ms : {0, 500, 1000, 2000}) {
    SCOPED_TRACE("typed " + std::to_string(pause_ms) + " ms after the close");
    const std::set<pid_t> before = t.shells();
    ASSERT_EQ(before.size(), 1u) << t.screen();
    const std::string word = "base64-round" + std::to_string(++round);
    t.press_in(t.main, "ctrl+shift+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    t.run("echo " + word + "-4\"\"2");
    EXPECT_TRUE(t.shows("\n" + word + "-42\n")) << t.screen();
    EXPECT_TRUE(eventually([&] {
      const std::set<pid_t> now = t.shells();
      return now.size() == 1 && !now.contains(*before.begin());
    })) << "not the next shell";
    EXPECT_FALSE(t.display.find_window(kQuestion)) << "asked at a prompt";
  }
}

// A close ends the session for certain and loses no key: a shell that
// ignores the hang-up (`trap '' HUP` in its profile) ends all the same,
// and after Ctrl+Shift+W once or twice in a row, at any pace, one shell is
// open, the next one, and the line typed after the presses runs in it whole;
// nothing asks.
TEST(TerminalClose, EachCloseEndsTheShellAndTheLineTypedAfterRunsWholeInTheNext) {
  struct Shell {
    const char* name;
    const char* rc;
  };
  // Each pause before a second press (none: one press) on one shell; the
  // first failure ends that shell's rounds.
  const auto rounds = [](ProjectTerminal& t) {
    ASSERT_TRUE(t.settled_view()) << t.screen() << t.dovrin->error_output();
    int round = 0;
    for (const std::optional<int> second_after_ms :
         {std::optional<int>(), std::optional<int>(0), std::optional<int>(150), std::optional<int>(400),
          std::optional<int>(800)}) {
      SCOPED_TRACE(second_after_ms ? "pressed twice, " + std::to_string(*second_after_ms) + " ms apart"
                                   : std::string("pressed once"));
      std::set<pid_t> before;
      ASSERT_TRUE(eventually([&] { return (before = t.shells()).size() == 1; })) << t.screen();
      const pid_t closed = *before.begin();
      t.press_in(t.main, "ctrl+shift+w");
      if (second_after_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*second_after_ms));
        t.press_in(t.main, "ctrl+shift+w");
      }
      const std::string word = "closed" + std::to_string(++round);
      t.run("echo " + word + "-4\"\"2");
      ASSERT_TRUE(t.shows("\n" + word + "-42\n")) << "the line did not run whole: " << t.screen();
      EXPECT_FALSE(alive(closed)) << "the closed shell lives on";
      std::set<pid_t> now;
      EXPECT_TRUE(eventually([&] { return (now = t.shells()).size() == 1; })) << now.size() << " shells";
      EXPECT_FALSE(t.display.find_window(kQuestion)) << "asked at a prompt";
    }
  };
  for (const Shell& shell : {Shell{"bash", ""}, Shell{"bash ignoring SIGHUP", "trap '' HUP\n"}}) {
    SCOPED_TRACE(shell.name);
    ProjectTerminal t(shell.rc);
    rounds(t);
  }
}

// Closed by the window manager, the window only hides with its shell; a
// second `dovrin` on the same data folder hands over and ends with success,
// and the window is back on the terminal tab, the view on its box showing
// the same shell, which still takes typing.
TEST(TerminalClose, AClosedWindowComesBackOnItsTerminalTabAtASecondLaunch) {
  ProjectTerminal t;
  ASSERT_TRUE(t.settled_view()) << t.screen() << t.dovrin->error_output();
  t.run("echo SHOWN-4\"\"2");
  ASSERT_TRUE(t.shows("\nSHOWN-42")) << t.screen();
  const std::optional<Rect> running = t.settled_view();
  ASSERT_TRUE(running);
  const std::set<pid_t> shells = t.shells();
  ASSERT_EQ(shells.size(), 1u);

  t.display.request_close(t.main);
  ASSERT_TRUE(eventually([&] { return !t.display.is_viewable(t.main); }));
  EXPECT_EQ(t.shells(), shells) << "closing the window ended the shell";

  EXPECT_EQ(t.dovrin->launch_again(), 0) << dovrin_test::read_file(t.dovrin->home() / "stderr-again.txt");
  EXPECT_TRUE(eventually([&] { return t.display.is_viewable(t.main); })) << t.dovrin->error_output();
  std::optional<Rect> back;
  EXPECT_TRUE(eventually([&] { return (back = t.view()) == running; }))
      << "the terminal is not back on its box: " << text(back) << ", it was at " << text(running);
  EXPECT_NE(t.screen().find("\nSHOWN-42"), std::string::npos) << t.screen();
  EXPECT_EQ(t.shells(), shells);
  t.run("echo AFTER-4\"\"2");
  EXPECT_TRUE(t.shows("\nAFTER-42")) << t.screen();
}

// The terminal's shell is the one project commands run in: $SHELL first,
// when it can be run. One that ends before any key reached it (an account's
// nologin) is told once, as an end at once: keys there start no other
// shell; New Session does.
TEST(TerminalClose, AShellThatEndsAtOnceIsToldOnceAndKeysStartNoOther) {
  XDisplay display{1400, 900};
  Child openbox = start_openbox(display);
  dovrin_test::TempDir folder;
  const std::filesystem::path shell = folder.path() / "nologin", starts = folder.path() / "starts";
  std::ofstream(shell) << "#!/bin/sh\necho started >> '" << starts.string()
                       << "'\necho 'This account is currently not available.'\nexit 1\n";
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  DovrinDesktop dovrin(display, {{"SHELL", shell.string()}});
  std::ofstream(dovrin.engine_config()) << "background = " << std::hex << kBackground << "\n";
  const Window main = started_main_window(display, dovrin);
  bridge_test::EventsClient events;
  ASSERT_TRUE(events.connect(dovrin.port(), dovrin.main_token()));
  const std::string box = R"({"projectId":1,"workingDirectory":")" + folder.path().string() +
                          R"(","x":40,"y":60,"width":720,"height":400})";
  const auto lines = [&] {
    std::ifstream in(starts);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // The events up to the next end of a shell, which is an end at once.
  const auto until_ended = [&](std::vector<std::string>& seen) {
    for (std::optional<std::string> e; (e = events.next());) {
      seen.push_back(*e);
      if (e->find("embedded-terminal-exited") != std::string::npos) return e->find("\"atOnce\":true") != std::string::npos;
    }
    return false;
  };

  ASSERT_EQ(dovrin.call(dovrin.main_token(), "show_embedded_terminal", box).status, 200);
  std::vector<std::string> seen;
  ASSERT_TRUE(until_ended(seen)) << "not told as an end at once";
  EXPECT_EQ(lines(), 1) << "not the $SHELL of the app's environment";
  ASSERT_TRUE(eventually([&] { return terminal_screen(dovrin, 1).find("not available") != std::string::npos; }));

  // Keys in the ended terminal, then a selection the app answers only once
  // it has handled them (X events come in order).
  const auto [left, top] = display.position_of(main);
  display.xdotool("windowactivate --sync " + std::to_string(main));
  display.xdotool("mousemove " + std::to_string(left + 40 + 12) + " " + std::to_string(top + 60 + 8));
  display.xdotool("click --repeat 2 --delay 60 1");
  display.xdotool("type --delay 15 'abc'");
  display.xdotool("key Return");
  // Asked again until the app owns the selection: it takes it as it handles
  // the double click, which on a busy machine may come after the first ask.
  std::string primary;
  eventually([&] {
    primary = output_of("DISPLAY=" + display.name() + " timeout 5 xclip -o -selection primary 2>/dev/null");
    return primary == "This";
  });
  EXPECT_EQ(primary, "This");

  // New Session starts it again, and that is the only start since.
  ASSERT_EQ(dovrin.call(dovrin.main_token(), "reset_embedded_terminal", R"({"projectId":1})").status, 200);
  ASSERT_EQ(dovrin.call(dovrin.main_token(), "show_embedded_terminal", box).status, 200);
  ASSERT_TRUE(until_ended(seen));
  EXPECT_EQ(lines(), 2);
  for (const std::string& e : seen) EXPECT_EQ(e.find("embedded-terminal-restarted"), std::string::npos) << e;
}

}  // namespace
}  // namespace desktop_test
