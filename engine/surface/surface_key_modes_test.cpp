// Keys through the embedding interface as the terminal's state changes what
// they send or do: cursor-key application mode, and the view coming back to
// the bottom when the user types while scrolled back.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "halvane.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using config::Key;
using testing::PtySurface;

// The program switches DECCKM on, the arrows go out in the SS3 form; at the
// test's "#" it switches it off again, and the CSI form comes back. The
// program shows each byte it reads and ends the line at the test's "%": the
// line is compared once it has ended, whatever the arrows sent.
TEST(SurfaceKeyModes, ArrowKeysFollowCursorKeyApplicationMode) {
  PtySurface s("stty raw -echo; printf '\\033[?1h'; echo READY; "
               "while c=$(dd bs=1 count=1 2>/dev/null); do case $c in "
               "'#') printf '\\033[?1l|' ;; '%') echo '|END'; exec sleep 1000 ;; "
               "*) printf '%s' \"$c\" | cat -v ;; esac; done");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  for (Key key : {Key::arrow_up, Key::arrow_down, Key::arrow_right, Key::arrow_left}) EXPECT_TRUE(s.press(key));
  halvane_surface_text(s.surface, "#", 1);
  // The mode is off once the program has answered the mark.
  ASSERT_TRUE(s.screen_contains("|"));
  for (Key key : {Key::arrow_up, Key::arrow_left}) EXPECT_TRUE(s.press(key));
  halvane_surface_text(s.surface, "%", 1);
  ASSERT_TRUE(s.screen_contains("|END")) << s.screen();
  EXPECT_NE(s.screen().find("^[OA^[OB^[OC^[OD|^[[A^[[D|END"), std::string::npos) << s.screen();
}

bool at_bottom(Surface& core) {
  std::lock_guard lock(*core.mutex);
  return core.io->terminal.screen().page_list.viewport == terminal::PageList::Viewport::active;
}

// Scrolled back with the wheel, a typed key brings the view to the bottom.
TEST(SurfaceKeyModes, TypingAfterScrollingBackReturnsToTheBottom) {
  PtySurface s("seq 1 200; printf END; stty raw -echo; exec cat -v");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("200\nEND"));
  Surface& core = s.core();
  halvane_surface_mouse_scroll(s.surface, 0, 1, 0);
  ASSERT_FALSE(at_bottom(core));
  EXPECT_TRUE(s.press(Key::key_q, 0, "q", 'q'));
  EXPECT_TRUE(at_bottom(core));
  EXPECT_TRUE(s.screen_contains("ENDq")) << s.screen();
}

}  // namespace
}  // namespace halvane
