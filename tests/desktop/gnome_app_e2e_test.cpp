// The real binary under GNOME Shell on Wayland, where no tray host shows and
// no global shortcut registers: a close hides the main window, and launching
// the program again is the way back to it, on the page it was left on.

#include <gtest/gtest.h>

#include "desktop_session.h"
#include "gnome_desktop.h"

namespace desktop_test {
namespace {

// The middle row of the tallest band of the sidebar's highlight purple in
// the window, or nothing while none is highlighted.
std::optional<int> highlight_row(const WaylandDesktop& desktop) {
  auto window = desktop.window_rect("Dovrin");
  if (!window) return std::nullopt;
  auto image = desktop.pixels({window->x + 4, window->y, 216, window->height});
  if (!image) return std::nullopt;
  int best_start = 0, best_length = 0, start = 0, length = 0;
  for (int row = 0; row < image->height; ++row) {
    int filled = 0;
    for (int col = 0; col < image->width; ++col) filled += near_colour(image->at(col, row), 0x8a52b5);
    if (filled > image->width / 2) {
      if (length++ == 0) start = row;
      if (length > best_length) best_start = start, best_length = length;
    } else {
      length = 0;
    }
  }
  if (best_length < 16) return std::nullopt;
  return best_start + best_length / 2;
}

// The settings item sits low in the sidebar; the projects list, where a
// reloaded page starts, at its top.
bool shows_settings(const WaylandDesktop& desktop) {
  auto row = highlight_row(desktop);
  return row && *row > 300;
}

TEST(GnomeShell, AClosedWindowComesBackOnItsPageWithASecondLaunch) {
  GnomeDesktop desktop({1600, 1000, 1, "us"});
  DovrinDesktop dovrin(desktop.client_env());
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return desktop.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  // Repeated until the page, once it listens, has taken the action.
  ASSERT_TRUE(eventually([&] {
    dovrin.call(dovrin.launcher_token(), "dispatch_app_action",
                R"({"action":{"action":"navigate","route":"/settings"}})");
    return eventually([&] { return shows_settings(desktop); }, 10);
  })) << "the main page never showed /settings";
  ASSERT_TRUE(eventually([&] { return desktop.focused("Dovrin"); })) << "the main window never had the keyboard";

  // The window manager's close (Alt+F4) hides the window; the program goes on.
  ASSERT_TRUE(desktop.key("F4", kAlt));
  ASSERT_TRUE(eventually([&] { return !desktop.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  EXPECT_TRUE(dovrin.running());

  // The second launch hands over to the first and ends with success; the
  // window shows again on the page it was left on, not reloaded.
  EXPECT_EQ(dovrin.launch_again(), 0) << dovrin_test::read_file(dovrin.home() / "stderr-again.txt");
  EXPECT_TRUE(eventually([&] { return desktop.window_rect("Dovrin").has_value(); })) << dovrin.error_output();
  EXPECT_TRUE(eventually([&] { return shows_settings(desktop); })) << "the window came back on another page";
  EXPECT_TRUE(dovrin.running());
}

}  // namespace
}  // namespace desktop_test
