// Starting the real dovrin on a headless Wayland desktop with a session bus
// (where the tray indicator finds no panel yet) writes no GTK or GDK
// critical to its error output.

#include <gtest/gtest.h>

#include <string>

#include "desktop_session.h"
#include "wayland_session.h"

namespace desktop_test {
namespace {

TEST(WaylandStart, NoCriticalsWhenTheWindowsAndTheTrayComeUp) {
  WaylandDisplay display(WaylandOptions{1024, 700, 1, ""});
  SessionBus bus;
  auto env = display.client_env();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  DovrinDesktop dovrin(env);
  ASSERT_TRUE(dovrin.wait_started()) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] {
    auto rect = display.window_rect("Dovrin");
    return rect && rect->width > 0;
  }, test_wait::kHangSeconds)) << dovrin.error_output();
  // A menu rebuilt on the indicator, as the page asks for one.
  ASSERT_EQ(dovrin.call(dovrin.main_token(), "refresh_tray_menu", "{}").status, 200);
  const std::string errors = dovrin.error_output();
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

}  // namespace
}  // namespace desktop_test
