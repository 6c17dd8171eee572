// The launcher window of the real binary under Xvfb: created hidden at start,
// it shows its page when it is first shown, and again on the next show.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include "desktop_session.h"

namespace desktop_test {
namespace {

TEST(LauncherShow, TheFirstAndTheNextShowDrawThePage) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const Window launcher = shown_windows(display, dovrin).launcher;
  EXPECT_FALSE(display.is_viewable(launcher));

  for (const char* show : {"first", "next"}) {
    SCOPED_TRACE(show);
    ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
    EXPECT_EQ(display.size_of(launcher), std::make_pair(720, 520));
    // The page's search field, text and borders, not the window's plain grey.
    EXPECT_TRUE(eventually([&] { return display.colour_count(launcher) > 8; })) << "the launcher stayed blank";
    EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
    ASSERT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));
  }
}

}  // namespace
}  // namespace desktop_test
