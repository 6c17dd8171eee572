// The desktop windows of the real binary under Xvfb: the two windows, closing
// that only hides, the launcher shortcut and its focus handling, application
// actions, and the start-up failures.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

#include "desktop_session.h"
#include "events_client.h"

namespace desktop_test {
namespace {

bool eventually(const std::function<bool()>& condition, double seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// The next message that is not a listener's bookkeeping, within `seconds`.
std::optional<std::string> next_event(bridge_test::EventsClient& client, double seconds = 10) {
  return client.next(seconds);
}

TEST(DesktopWindows, WindowsLauncherAndApplicationActions) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();

  // "main" is shown at 1280x820 and paints the page; the launcher exists, hidden.
  std::optional<Window> main, launcher;
  ASSERT_TRUE(eventually([&] {
    main = display.find_window("Dovrin");
    launcher = display.find_window("Dovrin Launcher");
    return main && launcher && display.is_viewable(*main);
  })) << dovrin.error_output();
  EXPECT_EQ(display.size_of(*main), std::make_pair(1280, 820));
  EXPECT_FALSE(display.is_viewable(*launcher));
  EXPECT_TRUE(eventually([&] { return display.colour_count(*main) > 8; }, 60)) << "the page never painted";

  bridge_test::EventsClient main_events, launcher_events;
  ASSERT_TRUE(main_events.connect(dovrin.port(), dovrin.main_token()));
  ASSERT_TRUE(launcher_events.connect(dovrin.port(), dovrin.launcher_token()));

  // The shortcut shows the launcher, which hears "launcher-opened". The first
  // key press may reach the server before the grab is in place, so it is repeated.
  bool shown = eventually([&] {
    display.xdotool("key alt+space");
    return eventually([&] { return display.is_viewable(*launcher); }, 2);
  }, 20);
  ASSERT_TRUE(shown) << dovrin.error_output();
  EXPECT_EQ(next_event(launcher_events), R"({"event":"launcher-opened","payload":null})");
  EXPECT_EQ(display.size_of(*launcher), std::make_pair(720, 520));

  // Focus elsewhere hides it again.
  display.xdotool("windowfocus --sync " + std::to_string(*main));
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(*launcher); }, 10));

  // Closing "main" hides it; the process and the bridge go on.
  display.request_close(*main);
  EXPECT_TRUE(eventually([&] { return !display.is_viewable(*main); }, 10));
  EXPECT_TRUE(dovrin.running());
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");

  // An action from the launcher brings "main" back and reaches its page.
  Reply reply = dovrin.call(dovrin.launcher_token(), "dispatch_app_action",
                            R"({"action":{"action":"navigate","route":"/settings"}})");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(next_event(main_events),
            R"({"event":"app-action","payload":{"action":"navigate","projectId":null,"route":"/settings"}})");
  EXPECT_TRUE(eventually([&] { return display.is_viewable(*main); }, 10));

  // close_launcher on a hidden launcher succeeds and changes nothing.
  EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "refresh_tray_menu", "{}").status, 200);
  EXPECT_FALSE(display.is_viewable(*launcher));
}

TEST(DesktopWindows, AnUncreatableDataDirectoryEndsStartUp) {
  XDisplay display;
  dovrin_test::TempDir tmp;
  dovrin_test::write_file(tmp / "file", "not a folder");
  DovrinDesktop dovrin(display, {{"XDG_DATA_HOME", (tmp / "file").string()}});
  std::optional<int> status = dovrin.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(dovrin.error_output().rfind("Failed to setup app: ", 0), 0u) << dovrin.error_output();
}

TEST(DesktopWindows, TakenShortcutsArePrintedAndStartUpGoesOn) {
  XDisplay display;
  Display* x = display.x();
  Window root = DefaultRootWindow(x);
  XGrabKey(x, XKeysymToKeycode(x, XK_space), Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
  XGrabKey(x, XKeysymToKeycode(x, XK_d), ControlMask | ShiftMask, root, True, GrabModeAsync, GrabModeAsync);
  XSync(x, False);

  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  std::string errors = dovrin.error_output();
  size_t first = errors.find("failed to register global shortcut Alt+Space: ");
  size_t second = errors.find("failed to register global shortcut CommandOrControl+Shift+D: ");
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_NE(second, std::string::npos) << errors;
  EXPECT_LT(first, second);
  EXPECT_EQ(dovrin.call(dovrin.main_token(), "list_projects", "{}").body, "[]");
  EXPECT_TRUE(dovrin.running());
}

}  // namespace
}  // namespace desktop_test
