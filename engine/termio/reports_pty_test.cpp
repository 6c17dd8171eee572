// The reports a program asks for through the pty, answered in xterm's bytes:
// the text area in pixels (CSI 14 t), the cell (CSI 16 t), the grid (CSI 18 t),
// the in-band size report (mode 2048), the cursor position (CSI 6 n, also in
// origin mode) and the status (CSI 5 n). The program shows what it got with
// cat -v, which writes ESC as "^[".
#include <gtest/gtest.h>

#include <string>

#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;

TEST(ReportsThroughThePty, SizesPositionAndStatusInXtermsBytes) {
  // The session's cells are 10 x 20 pixels, the grid 80 x 24.
  const struct {
    const char* request;
    char last;  // the reply's final byte
    const char* reply;
  } cases[] = {
      {"\\033[14t", 't', "^[[4;480;800t"},
      {"\\033[16t", 't', "^[[6;20;10t"},
      {"\\033[18t", 't', "^[[8;24;80t"},
      {"\\033[?2048h", 't', "^[[48;24;80;480;800t"},
      {"\\033[5;7H\\033[6n", 'R', "^[[5;7R"},
      {"\\033[3;20r\\033[?6h\\033[2;4H\\033[6n", 'R', "^[[2;4R"},
      {"\\033[5n", 'n', "^[[0n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    SessionOptions o;
    // The program reads the reply up to its final byte and shows it, then
    // END on a line of its own at the top: a wrong reply fails at once.
    const std::string last(1, c.last);
    o.command = testing::direct(
        {"/bin/bash", "-c",
         std::string("stty raw -echo; printf '") + c.request + "'; IFS= read -r -d " + last +
             " reply; printf '\\033[?6l\\033[r\\033[H\\033[2J'; printf '%s" + last +
             "' \"$reply\" | cat -v; printf '\\r\\nEND\\r\\n'; exec sleep 600"});
    Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_text("END")) << s.screen();
    const std::string screen = s.screen();
    EXPECT_EQ(screen.substr(0, screen.find('\n')), c.reply) << screen;
  }
}

}  // namespace
}  // namespace halvane::termio
