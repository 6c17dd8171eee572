// The desktop windows of the real binary under Xvfb: the two windows, both
// launcher shortcuts (and Ctrl+Shift+D left to the other applications) and
// the focus handling, application actions, Ctrl+Q and a close with no tray
// to come back from, the start-up failures; with a window manager that owns
// Alt+Space, the tray's D-Bus menu; under a compositor, what the screen shows.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <unordered_map>

#include "desktop_session.h"
#include "events_client.h"

namespace desktop_test {
namespace {

// The next message that is not a listener's bookkeeping, within `seconds`.
std::optional<std::string> next_event(bridge_test::EventsClient& client, double seconds = test_wait::kHangSeconds) {
  return client.next(seconds);
}

double luminance(uint32_t rgb) {
  auto linear = [](uint32_t c) {
    double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

double contrast(uint32_t a, uint32_t b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of `pixels` (the background) and the colour that
// stands out most from it (the text: the cores of its glyphs).
std::pair<uint32_t, uint32_t> background_and_text(const std::vector<uint32_t>& pixels) {
  std::unordered_map<uint32_t, int> counts;
  for (uint32_t p : pixels) ++counts[p];
  uint32_t background = 0;
  int most = 0;
  for (auto [colour, n] : counts)
    if (n > most) most = n, background = colour;
  uint32_t text = background;
  for (auto [colour, n] : counts)
    if (contrast(colour, background) > contrast(text, background)) text = colour;
  return {background, text};
}

// Starts `argv` on the display and waits for `ready`.
Child start_on(const XDisplay& display, const std::vector<std::string>& argv, const std::function<bool()>& ready) {
  Child child(argv, {{"DISPLAY", display.name()}});
  if (!eventually(ready)) throw std::runtime_error(argv[0] + " did not come up");
  return child;
}

TEST(DesktopWindows, WindowsLauncherAndApplicationActions) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();

  // "main" is shown at 1280x820 and paints the page; the launcher exists, hidden.
  auto [main, launcher] = shown_windows(display, dovrin, 60);
  EXPECT_EQ(display.size_of(main), std::make_pair(1280, 820));
  EXPECT_FALSE(display.is_viewable(launcher));
  EXPECT_TRUE(eventually([&] { return display.colour_count(main) > 8; })) << "the page never painted";

  bridge_test::EventsClient main_events, launcher_events;
  ASSERT_TRUE(main_events.connect(dovrin.port(), dovrin.main_token()));
  ASSERT_TRUE(launcher_events.connect(dovrin.port(), dovrin.launcher_token()));

  // The shortcut shows the launcher, which hears "launcher-opened". The first
  // key press may reach the server before the grab is in place, so it is repeated.
  ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
  EXPECT_EQ(next_event(launcher_events), R"({"event":"launcher-opened","payload":{"show":1}})");
  EXPECT_EQ(display.size_of(launcher), std::make_pair(720, 520));

  // Focus elsewhere hides it again.
  display.xdotool("windowfocus --sync " + std::to_string(main));
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));

  // The second shortcut, whose Shift changes the key's symbol, does the same.
  // It is Super+Shift+D: no other application expects that key for itself.
  ASSERT_TRUE(press_until_shown(display, launcher, "super+shift+d")) << dovrin.error_output();
  EXPECT_EQ(next_event(launcher_events), R"({"event":"launcher-opened","payload":{"show":2}})");
  display.xdotool("windowfocus --sync " + std::to_string(main));
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));
  EXPECT_TRUE(dovrin.shortcut_registered("CommandOrControl+Shift+D"));
  const std::string footer = dovrin.call(dovrin.launcher_token(), "launcher_shortcuts", "{}").body;
  EXPECT_NE(footer.find(R"("label":"Super+Shift+D","status":"registered")"), std::string::npos) << footer;

  // Ctrl+Shift+D stays with the application that has the keyboard: an
  // xterm beside the app gets it (Ctrl+D, byte 4).
  dovrin_test::TempDir probe;
  const auto typed = probe / "typed", ready = probe / "ready";
  Child xterm({"xterm", "-title", "probe", "-e", "sh", "-c",
               "stty raw -echo && : > '" + ready.string() + "' && dd bs=1 count=1 of='" + typed.string() +
                   "' 2>/dev/null && sleep 1000"},
              {{"DISPLAY", display.name()}});
  std::optional<Window> probe_window;
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(ready) && (probe_window = display.find_window("probe")) &&
           display.is_viewable(*probe_window);
  })) << "xterm never came up";
  display.xdotool("windowfocus --sync " + std::to_string(*probe_window));
  display.xdotool("key ctrl+shift+d");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(typed) && dovrin_test::read_file(typed) == "\x04"; }))
      << "the xterm never got Ctrl+Shift+D";
  EXPECT_FALSE(display.is_viewable(launcher)) << "Ctrl+Shift+D opened the launcher";

  // Hidden, "main" comes back with an application action.
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "plugin%3Awindow%7Chide", R"({"label":"main"})").status, 200);
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(main); }));
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");

  // An action from the launcher brings "main" back and reaches its page.
  Reply reply = dovrin.call(dovrin.launcher_token(), "dispatch_app_action",
                            R"({"action":{"action":"navigate","route":"/settings"}})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(next_event(main_events),
            R"({"event":"app-action","payload":{"action":"navigate","projectId":null,"route":"/settings"}})");
  EXPECT_TRUE(eventually([&] { return display.is_viewable(main); }));

  // close_launcher on a hidden launcher succeeds and changes nothing.
  EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "refresh_tray_menu", "{}").status, 200);
  EXPECT_FALSE(display.is_viewable(launcher));

  // Ctrl+Q in the main window quits, as the tray's "Quit Dovrin" does.
  display.xdotool("windowfocus --sync " + std::to_string(main));
  display.xdotool("key ctrl+q");
  EXPECT_EQ(dovrin.wait_exit(), 0) << dovrin.error_output();
}

// "Open Notes" in the launcher, reached by keyboard, moves the main window's
// page to the project's notes route and hides the launcher.
TEST(DesktopWindows, TheLaunchersOpenNotesMovesTheMainWindow) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  auto [main, launcher] = shown_windows(display, dovrin, 60);
  for (int i = 1; i <= 42; ++i) {
    auto folder = dovrin.home() / ("p" + std::to_string(i));
    std::filesystem::create_directories(folder);
    std::string name = i == 42 ? "Zebra" : "Project " + std::to_string(i);
    Reply r = dovrin.call(dovrin.main_token(), "create_project",
                          R"({"input":{"name":")" + name + R"(","localPath":")" + folder.string() + R"("}})");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  ASSERT_NE(dovrin.call(dovrin.main_token(), "get_project", R"({"id":42})").body.find("Zebra"), std::string::npos);

  // The main page on /settings: its highlight low in the sidebar.
  std::optional<int> settings_row;
  ASSERT_TRUE(eventually([&] {
    dovrin.call(dovrin.launcher_token(), "dispatch_app_action", R"({"action":{"action":"navigate","route":"/settings"}})");
    return eventually([&] { return (settings_row = highlight_row(display, main)) && *settings_row > 300; }, 10);
  })) << "the main page never showed /settings";

  bridge_test::EventsClient launcher_events, main_events;
  ASSERT_TRUE(launcher_events.connect(dovrin.port(), dovrin.launcher_token()));
  ASSERT_TRUE(main_events.connect(dovrin.port(), dovrin.main_token()));
  // Search field, then close, the project list (a scrolling region), Resume,
  // Editor, Terminal, (GitHub and localhost are off without a URL or port), Notes. Repeated while the page is not yet
  // ready for the keys.
  bool moved = eventually([&] {
    if (!press_until_shown(display, launcher, "alt+space")) return false;
    next_event(launcher_events, 10);
    // The keys must reach the launcher, never the main window behind it.
    display.xdotool("windowfocus --sync " + std::to_string(launcher));
    display.xdotool("type --delay 50 zebra");
    display.xdotool("key --delay 80 Tab Tab Tab Tab Tab Tab Return");
    bool done = eventually([&] {
      auto row = highlight_row(display, main);
      return row && *row < 200 && !display.is_viewable(launcher);
    }, 10);
    if (!done && display.is_viewable(launcher)) display.xdotool("key Escape");
    eventually([&] { return !display.is_viewable(launcher); }, 10);
    return done;
  });
  EXPECT_TRUE(moved) << "the main page never left /settings for the notes route";
  // The route the main window was handed is the project's notes tab.
  bool notes_route = false;
  while (auto event = next_event(main_events, 5))
    if (event->find(R"("route":"/projects/42?tab=notes")") != std::string::npos) notes_route = true;
  EXPECT_TRUE(notes_route);
  EXPECT_FALSE(display.is_viewable(launcher));
  EXPECT_TRUE(display.is_viewable(main));

  // Ctrl+Q in the launcher quits too.
  ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
  display.xdotool("windowfocus --sync " + std::to_string(launcher));
  display.xdotool("key ctrl+q");
  EXPECT_EQ(dovrin.wait_exit(), 0) << dovrin.error_output();
}

TEST(DesktopWindows, AnUncreatableDataDirectoryEndsStartUp) {
  XDisplay display;
  dovrin_test::TempDir tmp;
  dovrin_test::write_file(tmp / "file", "not a folder");
  DovrinDesktop dovrin(display, {{"XDG_DATA_HOME", (tmp / "file").string()}});
  // Started from a menu, the user sees why; the app ends once they close it.
  std::optional<Window> window;
  ASSERT_TRUE(eventually([&] {
    return (window = display.find_window("Dovrin: The catalogue cannot be opened")) && display.is_viewable(*window);
  })) << dovrin.error_output();
  display.request_close(*window);
  std::optional<int> status = dovrin.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // A line of its own (without a session bus, the line saying so comes first).
  EXPECT_NE(("\n" + dovrin.error_output()).find("\nFailed to setup app: "), std::string::npos) << dovrin.error_output();
}

TEST(DesktopWindows, TakenShortcutsArePrintedAndStartUpGoesOn) {
  XDisplay display;
  Display* x = display.x();
  Window root = DefaultRootWindow(x);
  XGrabKey(x, XKeysymToKeycode(x, XK_space), Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
  XGrabKey(x, XKeysymToKeycode(x, XK_d), Mod4Mask | ShiftMask, root, True, GrabModeAsync, GrabModeAsync);
  XSync(x, False);

  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  std::string errors = dovrin.error_output();
  size_t first = errors.find("failed to register global shortcut Alt+Space: ");
  size_t second = errors.find("failed to register global shortcut CommandOrControl+Shift+D: ");
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_NE(second, std::string::npos) << errors;
  EXPECT_LT(first, second);
  // The launcher's footer names neither as a way in, and says why.
  EXPECT_FALSE(dovrin.shortcut_registered("Alt+Space"));
  EXPECT_FALSE(dovrin.shortcut_registered("CommandOrControl+Shift+D"));
  const std::string footer = dovrin.call(dovrin.launcher_token(), "launcher_shortcuts", "{}").body;
  EXPECT_EQ(footer.find(R"("status":"registered")"), std::string::npos) << footer;
  EXPECT_NE(footer.find(R"("label":"Super+Shift+D","status":"taken")"), std::string::npos) << footer;
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");
  EXPECT_TRUE(dovrin.running());
}

// Openbox grabs Alt+Space itself (its window menu), as most window managers
// do: the failure is printed, the other shortcut and the tray's "Project
// Search..." still open the launcher; the first window fits the small screen.
TEST(DesktopWindows, UnderAWindowManagerThatOwnsAltSpace) {
  XDisplay display(1280, 800);
  Child openbox = start_openbox(display);
  SessionBus bus;
  DovrinDesktop dovrin(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  auto [main, launcher] = shown_windows(display, dovrin, 60);
  EXPECT_NE(dovrin.error_output().find("failed to register global shortcut Alt+Space: "), std::string::npos)
      << dovrin.error_output();
  EXPECT_EQ(dovrin.error_output().find("failed to register global shortcut CommandOrControl+Shift+D"),
            std::string::npos) << dovrin.error_output();
  // The launcher's footer names the one that registered, and that
  // another program holds Alt+Space.
  EXPECT_FALSE(dovrin.shortcut_registered("Alt+Space"));
  EXPECT_TRUE(dovrin.shortcut_registered("CommandOrControl+Shift+D"));
  const std::string footer = dovrin.call(dovrin.launcher_token(), "launcher_shortcuts", "{}").body;
  EXPECT_NE(footer.find(R"("label":"Alt+Space","status":"taken")"), std::string::npos) << footer;

  // Inside the screen, title bar and borders included (openbox has no
  // panel: its work area is the screen).
  Window frame = display.frame_of(main);
  auto [width, height] = display.size_of(frame);
  auto [x, y] = display.position_of(frame);
  EXPECT_LE(width, 1280);
  EXPECT_LE(height, 800);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + width, 1280) << x << "+" << width;
  EXPECT_LE(y + height, 800) << y << "+" << height;

  bridge_test::EventsClient launcher_events, main_events;
  ASSERT_TRUE(launcher_events.connect(dovrin.port(), dovrin.launcher_token()));
  ASSERT_TRUE(main_events.connect(dovrin.port(), dovrin.main_token()));
  ASSERT_TRUE(press_until_shown(display, launcher, "super+shift+d")) << dovrin.error_output();
  EXPECT_EQ(next_event(launcher_events), R"({"event":"launcher-opened","payload":{"show":1}})");
  EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));

  // The tray's menu, as a panel reaches it over D-Bus.
  TrayMenuClient tray(bus);
  ASSERT_TRUE(eventually([&] { return tray.find(); })) << dovrin.error_output();
  auto quit = tray.item("Quit Dovrin");
  ASSERT_TRUE(quit.has_value());
  EXPECT_NE(quit->find("'shortcut': <[['Control', 'q']]>"), std::string::npos) << *quit;
  ASSERT_TRUE(tray.click("Project Search..."));
  EXPECT_TRUE(eventually([&] { return display.is_viewable(launcher); })) << dovrin.error_output();
  EXPECT_EQ(next_event(launcher_events), R"({"event":"launcher-opened","payload":{"show":2}})");
}

// Hidden and at once shown again, the launcher stays: neither the check its
// hiding left behind nor the focus-out of that hiding may hide the new showing.
TEST(DesktopWindows, ALauncherShownAgainAtOnceStaysShown) {
  XDisplay display(1280, 800);
  Child openbox = start_openbox(display);
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  Window launcher = shown_windows(display, dovrin, 60).launcher;
  int lost = 0;
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(press_until_shown(display, launcher, "super+shift+d")) << dovrin.error_output();
    ASSERT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
    display.xdotool("key super+shift+d");
    ASSERT_TRUE(eventually([&] { return display.is_viewable(launcher); })) << dovrin.error_output();
    // Longer than the check waits: had it hidden the launcher, it has now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!display.is_viewable(launcher)) ++lost;
  }
  EXPECT_EQ(lost, 0);
}

// Without a window manager nobody else fits the window: on a screen smaller
// than its preferred 1280x820 it takes the screen's work area.
TEST(DesktopWindows, TheFirstWindowFitsASmallScreen) {
  XDisplay display(1024, 700);
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  Window main = shown_windows(display, dovrin, 60).main;
  auto [width, height] = display.size_of(main);
  auto [x, y] = display.position_of(main);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(1024, 700));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));

  // No panel shows a tray here, so nothing could bring a hidden window
  // back: closing it quits.
  display.request_close(main);
  EXPECT_EQ(dovrin.wait_exit(), 0) << dovrin.error_output();
}

// Under a compositor the window could be given a transparent visual; with no
// blurred backdrop on Linux the page must paint an opaque window, and the
// sidebar's text must read against what the screen then shows.
TEST(DesktopWindows, UnderACompositorTheSidebarTextReads) {
  XDisplay display;
  Child compositor = start_on(display, {"xcompmgr"}, [&] { return display.selection_owned("_NET_WM_CM_S0"); });
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  auto [x, y] = display.position_of(shown_windows(display, dovrin, 60).main);
  auto sidebar = [&, x = x, y = y] { return display.screen_pixels(x + 4, y, 216, 360); };

  // On a route without a sidebar item no item is highlighted: all the text is
  // plain sidebar text. The action is repeated until the page, once it
  // listens, has taken it (the highlight's purple is gone).
  const uint32_t highlight = 0x8a52b5;
  ASSERT_TRUE(eventually([&] {
    dovrin.call(dovrin.launcher_token(), "dispatch_app_action", R"({"action":{"action":"navigate","route":"/dashboard"}})");
    return eventually([&] {
      auto pixels = sidebar();
      std::unordered_map<uint32_t, int> colours;
      for (uint32_t p : pixels) ++colours[p];
      bool painted = colours.size() > 8;
      bool highlighted = std::any_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return near_colour(p, highlight); });
      return painted && !highlighted;
    }, 3);
  }, 90)) << "the page never painted its sidebar without a highlight";

  auto [background, text] = background_and_text(sidebar());
  EXPECT_GE(contrast(text, background), 4.5) << std::hex << "text " << text << " on " << background;
}

}  // namespace
}  // namespace desktop_test
