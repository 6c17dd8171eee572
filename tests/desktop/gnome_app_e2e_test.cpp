// The real binary under GNOME Shell on Wayland, where no tray host shows and
// no global shortcut registers: with no way back to a hidden window, closing
// the main window quits the program.

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "gnome_desktop.h"

namespace desktop_test {
namespace {

TEST(GnomeShell, ClosingTheWindowQuitsWhereNoTrayShows) {
  GnomeDesktop desktop({1600, 1000, 1, "us"});
  DovrinDesktop dovrin(desktop.client_env());
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return desktop.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return desktop.focused("Dovrin"); })) << "the main window never had the keyboard";

  // The window manager's close (Alt+F4) ends the program, as its tray's
  // "Quit Dovrin" would.
  ASSERT_TRUE(desktop.key("F4", kAlt));
  EXPECT_EQ(dovrin.wait_exit(), 0) << dovrin.error_output();
}

}  // namespace
}  // namespace desktop_test
