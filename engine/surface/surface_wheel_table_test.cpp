// A wheel notch over every screen, mouse tracking mode and alternate-scroll
// setting: what reaches the program is xterm's answer. With tracking on, a
// wheel report in every case (none in X10's); without, arrow keys on the alternate screen
// when mode 1007 is on, and nothing otherwise (the viewport moves instead).
#include <gtest/gtest.h>

#include <string>

#include "surface/surface.h"
#include "surface/testing/pty_surface.h"

namespace halvane {
namespace {

using testing::PtySurface;

TEST(SurfaceWheelTable, WheelBytesForEachScreenTrackingAndAlternateScroll) {
  // X10's reports know buttons 1 to 3 only: a wheel sends nothing, nor
  // arrow keys, as the program tracks the mouse. With 1003 the move to the
  // cell is reported first.
  struct Tracking {
    const char* mode;  // "" for none
    const char* sent;  // what a notch up and one down send, when tracking
  };
  const Tracking trackings[] = {{"", ""},
                                {"9", ""},
                                {"1000", "^[[<64;5;3M^[[<65;5;3M"},
                                {"1002", "^[[<64;5;3M^[[<65;5;3M"},
                                {"1003", "^[[<35;5;3M^[[<64;5;3M^[[<65;5;3M"}};
  for (const bool alternate : {false, true}) {
    for (const Tracking& tracking : trackings) {
      for (const bool alternate_scroll : {false, true}) {
        std::string setup = alternate ? "\\033[?1049h" : "";
        if (*tracking.mode) setup += std::string("\\033[?") + tracking.mode + "h\\033[?1006h";
        setup += alternate_scroll ? "\\033[?1007h" : "\\033[?1007l";
        SCOPED_TRACE(std::string(alternate ? "alternate" : "primary") + ", tracking " +
                     (*tracking.mode ? tracking.mode : "off") + ", 1007 " + (alternate_scroll ? "on" : "off"));
        PtySurface s(("printf '" + setup + "'; stty raw -echo; echo READY; exec cat -v").c_str());
        ASSERT_TRUE(s.surface);
        ASSERT_TRUE(s.screen_contains("READY"));
        s.core().config.mouse_scroll_multiplier.discrete = 1;
        s.move_to(4, 2);
        halvane_surface_mouse_scroll(s.surface, 0, 1, 0);
        halvane_surface_mouse_scroll(s.surface, 0, -1, 0);
        // What came before the mark is what the wheel sent.
        halvane_surface_text(s.surface, "#", 1);
        std::string expected;
        if (*tracking.mode) expected = tracking.sent;
        else if (alternate && alternate_scroll) expected = "^[[A^[[B";
        ASSERT_TRUE(s.screen_contains("#")) << s.screen();
        const std::string screen = s.screen();
        const size_t ready = screen.find("READY\n");
        ASSERT_NE(ready, std::string::npos) << screen;
        // Raw mode moves down without a return: the blanks before are the cursor's column.
        std::string sent = screen.substr(ready + 6, screen.find('#') - ready - 6);
        sent.erase(0, sent.find_first_not_of(' '));
        EXPECT_EQ(sent, expected) << screen;
      }
    }
  }
}

}  // namespace
}  // namespace halvane
