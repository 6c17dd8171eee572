// The host's mouse input: GDK's buttons and wheel steps as the engine's, and
// what a program that asked for mouse reports then reads from the pty.
#include "host/mouse_input.h"

#include <gtest/gtest.h>

#include <string>

#include "host/testing/hex_reader.h"
#include "host/key_input.h"
#include "surface/surface.h"

namespace kavel::host {
namespace {

TEST(HostMouse, GdkButtonsAndWheelStepsMapToTheEngines) {
  const struct {
    guint gdk;
    int32_t engine;
  } buttons[] = {
      {1, HALVANE_MOUSE_LEFT},    {2, HALVANE_MOUSE_MIDDLE},  {3, HALVANE_MOUSE_RIGHT},    {8, 8}, {9, 9},
      {0, HALVANE_MOUSE_UNKNOWN}, {4, HALVANE_MOUSE_UNKNOWN}, {10, HALVANE_MOUSE_UNKNOWN},
  };
  for (const auto& b : buttons) EXPECT_EQ(engine_button(b.gdk), b.engine) << "GDK button " << b.gdk;
  const struct {
    GdkScrollDirection direction;
    double x, y;
  } steps[] = {
      {GDK_SCROLL_UP, 0, 1},     {GDK_SCROLL_DOWN, 0, -1},  {GDK_SCROLL_LEFT, 1, 0},
      {GDK_SCROLL_RIGHT, -1, 0}, {GDK_SCROLL_SMOOTH, 0, 0},
  };
  for (const auto& s : steps) {
    const ScrollDelta d = wheel_step(s.direction);
    EXPECT_EQ(d.x, s.x) << "direction " << s.direction;
    EXPECT_EQ(d.y, s.y) << "direction " << s.direction;
  }
}

// The child turns on the modes, then writes every byte it reads in hex.
std::string reader(const std::string& modes) { return "printf '\\033[?" + modes + "h'; " + testing::kHexReader; }

// xterm's report of one event at column 3, row 2: X10's three bytes (a
// release is button 3 there), or SGR's decimal form.
std::string report(bool sgr, int code, bool press) {
  if (sgr) return "\x1b[<" + std::to_string(code) + ";3;2" + (press ? "M" : "m");
  return std::string("\x1b[M") + char(32 + (press ? code : 3)) + char(32 + 3) + char(32 + 2);
}

// Each GDK button through the host's mapping and the surface, pressed and
// released, then each wheel step: the program reads a press and a release
// of every button and one press of each wheel button.
TEST(HostMouse, ButtonsAndWheelReachAProgramThatAskedForReports) {
  const struct {
    const char* modes;
    bool sgr;
  } sets[] = {{"1000", false}, {"1000;1006", true}, {"1002;1006", true}};
  const struct {
    guint gdk;
    int code;  // xterm's button code
  } buttons[] = {{1, 0}, {2, 1}, {3, 2}, {8, 128}, {9, 129}};
  const struct {
    GdkScrollDirection direction;
    int code;
  } wheel[] = {{GDK_SCROLL_UP, 64}, {GDK_SCROLL_DOWN, 65}, {GDK_SCROLL_LEFT, 66}, {GDK_SCROLL_RIGHT, 67}};
  for (const auto& set : sets) {
    SCOPED_TRACE(set.modes);
    halvane::testing::PtySurface s(reader(set.modes).c_str());
    ASSERT_TRUE(s.surface);
    ASSERT_TRUE(s.screen_contains("READY"));
    // One report a notch, as xterm sends (three by default here).
    s.core().config.mouse_scroll_multiplier.discrete = 1;
    s.move_to(2, 1);
    std::string want;
    for (const auto& b : buttons) {
      halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_PRESS, engine_button(b.gdk), 0);
      halvane_surface_mouse_button(s.surface, HALVANE_MOUSE_RELEASE, engine_button(b.gdk), 0);
      want += report(set.sgr, b.code, true) + report(set.sgr, b.code, false);
    }
    for (const auto& w : wheel) {
      const ScrollDelta d = wheel_step(w.direction);
      halvane_surface_mouse_scroll(s.surface, d.x, d.y, 0);
      want += report(set.sgr, w.code, true);
    }
    // A typed marker after the last report: once it arrived, all did.
    halvane_surface_key(s.surface, typed_text_event("END"));
    want += "END";
    ASSERT_TRUE(s.eventually([&] { return testing::read_so_far(s).ends_with(testing::hex("END")); })) << s.screen();
    EXPECT_EQ(testing::read_so_far(s), testing::hex(want));
  }
}

}  // namespace
}  // namespace kavel::host
