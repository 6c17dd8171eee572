// The terminal's box on a headless sway whose output changes its scale while
// the app runs (1, then 2): the view follows the page and covers its box to
// the device pixel, no dark column of the box beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "wayland_session.h"

namespace desktop_test {
namespace {

// The terminal's background, set in the engine's configuration.
constexpr uint32_t kBackground = 0x123456;

bool near(uint32_t p, uint32_t colour, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The bounding box of the pixels of exactly the terminal's background.
std::optional<Rect> terminal_in(const Image& image) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) == kBackground) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return std::nullopt;
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

TEST(TerminalFramesWayland, AfterALiveScaleChangeTheViewCoversItsBoxToTheDevicePixel) {
  // At scale 2 a window of 1280 x 820 points, whose page puts the box at half a point.
  WaylandDisplay display(WaylandOptions{2560, 1640, 1, {}});
  dovrin_test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "project");
  auto env = display.client_env();
  env["SHELL"] = "/bin/sh";
  DovrinDesktop dovrin(env);
  std::ofstream(dovrin.engine_config()) << "command = /bin/sh\nbackground = 123456\nfont-size = 11\n"
                                           "cursor-color = 123456\ncursor-style-blink = false\n";
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  const auto call = [&](const std::string& command, const std::string& json) {
    return dovrin.call(dovrin.main_token(), command, json);
  };
  Reply created = call("create_project", nlohmann::json{{"input", {{"name", "scaled"}, {"localPath", dir.path() / "project"}}}}.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  const int64_t id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
  std::optional<Rect> window;
  const auto shot = [&] { return window ? display.pixels(*window).value_or(Image{}) : Image{}; };
  const auto view = [&] { return terminal_in(shot()); };
  ASSERT_TRUE(eventually([&] { return (window = display.window_rect("Dovrin")) && window->width > 0; }));
  const std::string route = "/projects/" + std::to_string(id) + "?tab=terminal";
  const std::string action = nlohmann::json{{"action", {{"action", "open"}, {"projectId", id}, {"route", route}}}}.dump();
  ASSERT_TRUE(eventually([&] {
    if (call("dispatch_app_action", action).status != 200) return false;
    return eventually([&] { return view().has_value(); }, 5);
  })) << "the page never placed the terminal: " << dovrin.error_output();

  ASSERT_TRUE(display.swaymsg("output HEADLESS-1 scale 2").has_value());
  // The window at the new scale, the view settled in it.
  std::optional<Rect> seen;
  int same = 0;
  ASSERT_TRUE(eventually([&] {
    window = display.window_rect("Dovrin");
    const Image image = shot();
    auto now = terminal_in(image);
    const bool scaled = window && image.width == window->width * 2;
    same = scaled && now && seen && text(*now) == text(*seen) ? same + 1 : 0;
    seen = now;
    return same >= 5;
  })) << "the view never settled at scale 2";
  const Image shown = shot();
  const Rect v = *seen;
  ASSERT_EQ(call("hide_embedded_terminal", "{\"projectId\":" + std::to_string(id) + "}").status, 200);
  Image hidden;
  ASSERT_TRUE(eventually([&] {
    hidden = shot();
    return hidden.width == shown.width && hidden.at(v.x, v.y + v.height / 2) != kBackground;
  })) << "the view did not hide";

  // Down each edge, away from the box's round corners: the view's outermost
  // pixels the terminal's, the pixels just outside the page's, and there
  // the box's own edge.
  struct Edge {
    const char* name;
    int inside, outside_dx, outside_dy;
    bool vertical;
  };
  const Edge edges[] = {{"left", v.x, -1, 0, true}, {"right", v.x + v.width - 1, 1, 0, true},
                        {"top", v.y, 0, -1, false}, {"bottom", v.y + v.height - 1, 0, 1, false}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(std::string(e.name) + " edge of the view at " + text(v));
    const int length = e.vertical ? v.height : v.width;
    int wrong = 0;
    for (int i = length / 4; i < length * 3 / 4; ++i) {
      const int x = e.vertical ? e.inside : v.x + i, y = e.vertical ? v.y + i : e.inside;
      const int ox = x + e.outside_dx, oy = y + e.outside_dy;
      wrong += !near(shown.at(x, y), kBackground, 2) || shown.at(ox, oy) != hidden.at(ox, oy) ||
               near(hidden.at(x, y), hidden.at(ox, oy), 8);
    }
    EXPECT_EQ(wrong, 0) << "pixels where the view's edge is not the box's";
  }
}

}  // namespace
}  // namespace desktop_test
