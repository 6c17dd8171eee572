// The launcher window of the real binary under Xvfb: created hidden at start,
// it shows its page when it is first shown, and again on the next show; it
// takes the theme setting, and the letters typed before its page is ready.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <signal.h>

#include <map>

#include "desktop_session.h"
#include "terminal_fixture.h"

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
    EXPECT_TRUE(eventually([&] { return display.colour_count(launcher) > 8; })) << "the launcher stayed blank: " << dovrin.error_output();
    EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
    ASSERT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));
  }
}

// Whether the launcher's page shows the light or the dark theme: its most
// frequent colour, the panel's, is near white or near black.
std::optional<bool> shows_dark(const XDisplay& display, Window launcher) {
  auto [x, y] = display.position_of(launcher);
  auto [width, height] = display.size_of(launcher);
  std::map<uint32_t, int> counts;
  for (uint32_t p : display.screen_pixels(x, y, width, height)) ++counts[p];
  uint32_t panel = 0;
  int most = 0;
  for (auto [colour, n] : counts)
    if (n > most) most = n, panel = colour;
  const int sum = int((panel >> 16) & 0xFF) + int((panel >> 8) & 0xFF) + int(panel & 0xFF);
  if (sum < 3 * 64) return true;
  if (sum > 3 * 200) return false;
  return std::nullopt;
}

bool store_theme(const DovrinDesktop& dovrin, const char* theme) {
  return dovrin.call(dovrin.main_token(), "set_setting", std::string(R"({"key":"theme","value":")") + theme + "\"}")
             .status == 200;
}

// The theme chosen in Settings, not the desktop's, on each show: dark, then
// light once the setting changed while the launcher was hidden.
TEST(LauncherShow, EachShowTakesTheThemeSetting) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const Window launcher = shown_windows(display, dovrin).launcher;
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ASSERT_TRUE(store_theme(dovrin, dark ? "dark" : "light"));
    ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
    EXPECT_TRUE(eventually([&] { return shows_dark(display, launcher) == dark; }));
    EXPECT_EQ(dovrin.call(dovrin.launcher_token(), "close_launcher", "{}").status, 200);
    ASSERT_TRUE(eventually([&] { return !display.is_viewable(launcher); }));
  }
}

// The page held back: WebKit's network process, which carries the page's
// events and calls, stopped from before the shortcut until after the typing.
// The page hears of the show only once it goes on, and resets itself for it;
// the letters typed meanwhile still reach its search field, once and in order.
TEST(LauncherShow, LettersTypedBeforeThePageIsReadyReachItsSearchField) {
  XDisplay display;
  DovrinDesktop dovrin(display);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const Window launcher = shown_windows(display, dovrin).launcher;
  ASSERT_TRUE(store_theme(dovrin, "light"));
  std::set<pid_t> network;
  ASSERT_TRUE(eventually([&] { return (network = children_named(dovrin.pid(), "WebKitNetworkPr")).size() == 1; }));
  const pid_t held = *network.begin();
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{held};

  ASSERT_EQ(::kill(held, SIGSTOP), 0);
  ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
  display.xdotool("type --delay 15 abc");
  // Fetched by the page as it resets itself for the show: seen once it has.
  ASSERT_TRUE(store_theme(dovrin, "dark"));
  ASSERT_EQ(::kill(held, SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return shows_dark(display, launcher) == true; })) << "the page never took the show";

  // A letter after, then the field's text copied out.
  display.xdotool("type Z");
  std::string copied;
  const auto clipboard = [&] {
    return output_of("DISPLAY=" + display.name() + " timeout 5 xclip -o -selection clipboard 2>/dev/null");
  };
  // Copied again until something is: a copy the launcher missed on a loaded
  // machine leaves the clipboard empty for good.
  EXPECT_TRUE(eventually([&] {
    display.xdotool("key ctrl+a ctrl+c");
    return !(copied = clipboard()).empty();
  })) << "nothing was copied: " << dovrin.error_output();
  EXPECT_EQ(copied, "abcZ");
}

}  // namespace
}  // namespace desktop_test
