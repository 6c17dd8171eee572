// Clicks on the page's menu right after a project's Terminal tab opens, on
// X11 and on sway at scale 1 and 2: the Run menu is clicked as soon as the
// tab's box shows, and its "Commands" item, which lies over the terminal's
// box, as soon as the menu shows above the box. The click reaches the page
// (the Commands tab opens), never the terminal view the menu is covering.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "sway_desktop.h"
#include "terminal_fixture.h"

namespace desktop_test {
namespace {

// Points of the main window's page, in layout pixels (the page's layout at
// 1280 x 820): the Run menu's button, the menu's "Launch" label (above the
// terminal's box), a point of its "Commands" item inside the box's top edge,
// and the box's middle.
constexpr int kRunX = 536, kRunY = 185;
constexpr int kLaunchX = 539, kLaunchY = 241, kLaunchWidth = 46, kLaunchHeight = 13;
constexpr int kCommandsX = 640, kCommandsY = 280;
constexpr int kBoxX = 700, kBoxY = 500;

bool light(uint32_t p) { return ((p >> 16) & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && (p & 0xFF) > 0xD0; }

// One desktop with the app on it: looks at the window's pixels and clicks.
struct Screen {
  virtual ~Screen() = default;
  // The pixels of a rectangle of the window, at the output's scale.
  virtual std::vector<uint32_t> look(int x, int y, int width, int height) = 0;
  virtual bool click(int x, int y) = 0;
  std::unique_ptr<DovrinDesktop> dovrin;
  int64_t id = 0;
};

struct X11Screen : Screen {
  X11Screen() : display(1600, 1000) {
    std::tie(dovrin, id) = start_with_still_terminal({{"DISPLAY", display.name()}}, dir.path() / "project", "early");
    main = started_main_window(display, *dovrin);
    std::tie(left, top) = display.position_of(main);
  }
  std::vector<uint32_t> look(int x, int y, int width, int height) override {
    return display.screen_pixels(left + x, top + y, width, height);
  }
  bool click(int x, int y) override {
    return display.xdotool("mousemove --sync " + std::to_string(left + x) + " " + std::to_string(top + y) +
                           " click 1") == 0;
  }
  XDisplay display;
  dovrin_test::TempDir dir;
  Window main = 0;
  int left = 0, top = 0;
};

struct SwayScreen : Screen {
  explicit SwayScreen(int scale) : sway(DesktopOptions{1280 * scale, 820 * scale, double(scale), "us"}) {
    if (!sway.add_pointer()) throw std::runtime_error("sway never had the pointer");
    std::tie(dovrin, id) = start_with_still_terminal(sway.client_env(), dir.path() / "project", "early");
    if (!eventually([&] { return (window = sway.window_rect("Dovrin")) && window->width > 0; }))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output());
  }
  std::vector<uint32_t> look(int x, int y, int width, int height) override {
    // From the compositor's next frame, on the keyboard's connection.
    auto image = sway.screen_copy(Rect{window->x + x, window->y + y, width, height});
    return image ? image->pixels : std::vector<uint32_t>{};
  }
  bool click(int x, int y) override { return sway.click(window->x + x, window->y + y); }
  SwayDesktop sway;
  dovrin_test::TempDir dir;
  std::optional<Rect> window;
};

struct EarlyCase {
  const char* name;
  std::function<std::unique_ptr<Screen>()> start;
};

void PrintTo(const EarlyCase& c, std::ostream* out) { *out << c.name; }

class EarlyClick : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyClick, AMenuItemOverTheJustOpenedTerminalTakesTheClick) {
  std::unique_ptr<Screen> s = GetParam().start();
  const auto any_dark = [](const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
      if (!light(p)) return true;
    return false;
  };
  const auto box_shows = [&] { return any_dark(s->look(kBoxX, kBoxY, 1, 1)); };
  // The project's page, drawn: its Run button's label shows.
  ASSERT_TRUE(
      open_project_tab(*s->dovrin, s->id, "overview", [&] { return any_dark(s->look(kRunX - 20, kRunY - 7, 24, 14)); }))
      << "the project's page never showed: " << s->dovrin->error_output();
  ASSERT_FALSE(box_shows());

  const std::string route = "/projects/" + std::to_string(s->id) + "?tab=terminal";
  ASSERT_EQ(s->dovrin
                ->call(s->dovrin->main_token(), "dispatch_app_action",
                       nlohmann::json{{"action", {{"action", "open"}, {"projectId", s->id}, {"route", route}}}}.dump())
                .status,
            200);
  // Look after look: the menu is clicked as soon as the terminal's box shows.
  ASSERT_TRUE(test_wait::until(box_shows, std::chrono::milliseconds(0))) << "the terminal's tab never showed";
  ASSERT_TRUE(s->click(kRunX, kRunY));
  ASSERT_TRUE(test_wait::until([&] { return any_dark(s->look(kLaunchX, kLaunchY, kLaunchWidth, kLaunchHeight)); },
                               std::chrono::milliseconds(0)))
      << "the Run menu never showed";
  ASSERT_TRUE(s->click(kCommandsX, kCommandsY));
  // The Commands tab has no terminal: the page's own background where the box was.
  EXPECT_TRUE(eventually([&] { return !box_shows(); })) << "the click on Commands never reached the page";
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, EarlyClick,
    ::testing::Values(EarlyCase{"x11", [] { return std::unique_ptr<Screen>(new X11Screen()); }},
                      EarlyCase{"sway_scale1", [] { return std::unique_ptr<Screen>(new SwayScreen(1)); }},
                      EarlyCase{"sway_scale2", [] { return std::unique_ptr<Screen>(new SwayScreen(2)); }}),
    [](const ::testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace desktop_test
