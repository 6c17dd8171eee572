// The launcher of the real binary on each Wayland desktop the tests run
// (sway, GNOME Shell, KWin), none with the desktop portal, as a user brings
// it up there: a second `dovrin --launcher`. It opens centred on the output
// and never larger than it, on a small output at scale 2 too; its footer
// names the tray only where a panel shows one, and the desktop whose
// keyboard settings bind a key to `dovrin --launcher`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "wayland_desktops.h"

namespace desktop_test {
namespace {

struct LauncherCase {
  const char* desktop;  // as in wayland_desktops()
  DesktopOptions options;
  bool tray;          // a panel shows the tray
  const char* named;  // the desktop the footer names
};

void PrintTo(const LauncherCase& c, std::ostream* out) {
  *out << c.desktop << " " << c.options.width << "x" << c.options.height << " at scale " << c.options.scale
       << (c.tray ? " with a tray" : "");
}

class LauncherWayland : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(LauncherWayland, OpensCentredOnTheOutputNoLargerThanItAndItsFooterNamesWhatWorksThere) {
  const LauncherCase& c = GetParam();
  std::unique_ptr<WaylandDesktop> desktop;
  for (const auto& [name, start] : wayland_desktops())
    if (name == c.desktop) desktop = start(c.options);
  ASSERT_TRUE(desktop) << c.desktop;
  // A bus for the second start to find the first on (GNOME Shell has its own).
  std::optional<SessionBus> bus;
  std::optional<TrayHost> panel;
  auto env = desktop->client_env();
  if (env.count("DBUS_SESSION_BUS_ADDRESS") == 0) {
    bus.emplace();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    if (c.tray) panel.emplace(*bus);
  }
  DovrinDesktop dovrin(env);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return desktop->window_rect("Dovrin").has_value(); })) << dovrin.error_output();

  EXPECT_EQ(dovrin.launch_again({"--launcher"}), 0) << dovrin.again_error_output();
  std::optional<Rect> launcher;
  ASSERT_TRUE(eventually([&] { return (launcher = desktop->window_rect("Dovrin Launcher")) && launcher->width > 0; }))
      << "the launcher never showed: " << dovrin.error_output();
  // Where it rests: the compositor may map it and place it in two steps.
  std::optional<Rect> seen;
  int same = 0;
  eventually([&] {
    seen = launcher;
    launcher = desktop->window_rect("Dovrin Launcher");
    same = launcher && seen && launcher->x == seen->x && launcher->y == seen->y && launcher->width == seen->width &&
                   launcher->height == seen->height
               ? same + 1
               : 0;
    return same >= 3;
  });
  ASSERT_TRUE(launcher);
  const int width = int(c.options.width / c.options.scale), height = int(c.options.height / c.options.scale);
  const std::string where = std::to_string(launcher->x) + "," + std::to_string(launcher->y) + " " +
                            std::to_string(launcher->width) + "x" + std::to_string(launcher->height) + " on " +
                            std::to_string(width) + "x" + std::to_string(height);
  EXPECT_TRUE(launcher->x >= 0 && launcher->y >= 0 && launcher->x + launcher->width <= width &&
              launcher->y + launcher->height <= height)
      << "not inside the output: " << where;
  // Centred on the output; a panel above its work area moves the middle a little.
  EXPECT_LE(std::abs(launcher->x + launcher->width / 2 - width / 2), 2) << where;
  EXPECT_LE(std::abs(launcher->y + launcher->height / 2 - height / 2), 24) << where;

  const Reply footer = dovrin.call(dovrin.launcher_token(), "launcher_shortcuts", "{}");
  ASSERT_EQ(footer.status, 200) << footer.body;
  const auto answer = nlohmann::json::parse(footer.body);
  EXPECT_EQ(answer.at("tray"), c.tray) << footer.body;
  EXPECT_EQ(answer.at("desktop"), c.named) << footer.body;
  for (const auto& shortcut : answer.at("shortcuts")) EXPECT_NE(shortcut.at("status"), "registered") << footer.body;
}

INSTANTIATE_TEST_SUITE_P(Desktops, LauncherWayland,
                         ::testing::Values(LauncherCase{"sway", {1280, 800, 2, "us"}, false, "sway"},
                                           LauncherCase{"sway", {1600, 1000, 1, "us"}, true, "sway"},
                                           LauncherCase{"gnome", {1600, 1000, 1, "us"}, false, "gnome"},
                                           LauncherCase{"kwin", {1600, 1000, 1, "us"}, false, "kde"}),
                         [](const ::testing::TestParamInfo<LauncherCase>& info) {
                           return std::string(info.param.desktop) + "_" + std::to_string(info.param.options.width) +
                                  "x" + std::to_string(info.param.options.height) + "_scale" +
                                  std::to_string(int(info.param.options.scale)) + (info.param.tray ? "_tray" : "");
                         });

}  // namespace
}  // namespace desktop_test
