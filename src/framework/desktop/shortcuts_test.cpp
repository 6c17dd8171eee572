#include "framework/desktop/shortcuts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "test_wait.h"
#include "xvfb.h"

namespace kavel::desktop {
namespace {

using namespace std::chrono_literals;

// GTK on an X server of the test's own; GTK starts once in a process.
const std::string& gtk_display() {
  static dovrin_test::Xvfb server;
  static const bool started = [] {
    if (server.display().empty()) return false;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus
    return bool(gtk_init_check(nullptr, nullptr));
  }();
  static const std::string none;
  return started ? server.display() : none;
}

bool xdotool(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args).c_str()) == 0;
}

// On X11 each launcher shortcut is a key grab on the root window: pressed
// with Caps Lock or Num Lock on, or both, it shows the launcher as without.
TEST(GlobalShortcuts, OnX11EachShortcutMatchesWithCapsLockAndNumLockOnOrOff) {
  const std::string& display = gtk_display();
  ASSERT_FALSE(display.empty()) << "no X server for GTK";
  int presses = 0;
  GlobalShortcuts shortcuts([&] { ++presses; });
  shortcuts.register_all();
  for (const char* s : kLauncherShortcuts) ASSERT_TRUE(shortcuts.registered(s)) << s;

  const char* const locks[] = {"", "Caps_Lock", "Num_Lock", "Caps_Lock Num_Lock"};
  // A lock key pressed turns its lock on, pressed again off.
  const auto toggle = [&](const char* lock) { return *lock == '\0' || xdotool(display, std::string("key ") + lock); };
  const char* const keys[] = {"alt+space", "super+shift+d"};
  for (const char* lock : locks) {
    for (const char* key : keys) {
      SCOPED_TRACE(std::string(key) + " with " + (*lock != '\0' ? lock : "no lock") + " on");
      ASSERT_TRUE(toggle(lock));
      const int before = presses;
      ASSERT_TRUE(xdotool(display, std::string("key ") + key));
      EXPECT_TRUE(test_wait::until(
          [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return presses > before;
          },
          "the press", 20s));
      ASSERT_TRUE(toggle(lock));
    }
  }
}

}  // namespace
}  // namespace kavel::desktop
