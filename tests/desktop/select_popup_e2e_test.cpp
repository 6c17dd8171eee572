// A <select>'s pop-up, which GTK draws for the page, under Xvfb with the real
// binary: dark under the page's dark theme; afterwards the launcher, which
// takes the app's theme setting, is dark too over a light system.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <unordered_map>

#include "desktop_session.h"

namespace desktop_test {
namespace {

// The most frequent colour's brightness, 0 (black) to 255 (white).
int background_brightness(const std::vector<uint32_t>& pixels) {
  std::unordered_map<uint32_t, int> counts;
  for (uint32_t p : pixels) ++counts[p];
  uint32_t most = 0;
  int best = 0;
  for (auto [colour, n] : counts)
    if (n > best) best = n, most = colour;
  return (299 * ((most >> 16) & 0xFF) + 587 * ((most >> 8) & 0xFF) + 114 * (most & 0xFF)) / 1000;
}

std::vector<uint32_t> pixels_of(const XDisplay& display, Window w) {
  auto [x, y] = display.position_of(w);
  auto [width, height] = display.size_of(w);
  return display.screen_pixels(x, y, width, height);
}

// A shown override-redirect window of the display: GTK's pop-up.
std::optional<Window> shown_popup(const XDisplay& display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display.x(), DefaultRootWindow(display.x()), &root, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display.x(), children[i], &a) != 0 && a.override_redirect && a.map_state == IsViewable &&
        a.width > 40 && a.height > 40)
      found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(SelectPopup, IsDarkUnderTheDarkThemeAsIsTheLauncher) {
  XDisplay display;
  dovrin_test::TempDir data;
  {
    DovrinDesktop first(display, {{"XDG_DATA_HOME", data.path().string()}});
    ASSERT_TRUE(first.wait_started()) << first.error_output();
    Reply stored = first.call(first.main_token(), "set_setting", R"({"key":"theme","value":"dark"})");
    ASSERT_EQ(stored.status, 200) << stored.body;
  }
  DovrinDesktop dovrin(display, {{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const auto [main, launcher] = shown_windows(display, dovrin);
  ASSERT_TRUE(eventually([&] { return background_brightness(pixels_of(display, main)) < 60; }))
      << "the main page never turned dark";

  // The projects' sort order, right of the search field.
  auto [x, y] = display.position_of(main);
  std::optional<Window> popup;
  ASSERT_TRUE(eventually([&] {
    display.xdotool("mousemove " + std::to_string(x + 1110) + " " + std::to_string(y + 76) + " click 1");
    return eventually([&] { return (popup = shown_popup(display)).has_value(); }, 10);
  })) << "the sort order's pop-up never opened";
  int brightness = 255;
  EXPECT_TRUE(eventually([&] { return (brightness = background_brightness(pixels_of(display, *popup))) < 100; }))
      << "the pop-up stayed light: " << brightness;
  display.xdotool("key Escape");
  ASSERT_TRUE(eventually([&] { return !shown_popup(display); }));

  // The launcher takes the app's theme too, over the light system.
  ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return display.colour_count(launcher) > 8; })) << "the launcher stayed blank";
  EXPECT_TRUE(eventually([&] { return (brightness = background_brightness(pixels_of(display, launcher))) < 60; }))
      << "the launcher stayed light over the dark app: " << brightness;
}

}  // namespace
}  // namespace desktop_test
