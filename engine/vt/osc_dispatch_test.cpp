/*
 * Feeds raw OSC strings through the real parser, routes the resulting commands and compares both
 * the action and the logged lines. Parser and router are thus tested together, so a failure can
 * come from either. The pointer shape and the empty command are checked apart from the table.
 */
#include "vt/osc_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/testing/osc_strings.h"
#include "platform/testing/process_state.h"

namespace halvane::vt {
namespace {

using halvane::testing::LogCapture;
using Lines = std::vector<std::string>;

TEST(OscDispatch, EachCommandBecomesItsHandlerAction) {
  struct Case {
    std::string body;
    OscAction action;
    Lines logs;
  };
  // C3 followed by '(' lacks its continuation byte, and ED A0 80 would encode the surrogate
  // U+D800, which UTF-8 forbids. "Pointer" shows that shape lookup is case-sensitive.
  const Case cases[] = {
      {"2;Caf\xc3\xa9", OscAction::window_title, {}},
      {"2;bad\xc3(", OscAction::none, {"stream: change title request: invalid utf-8, ignoring request"}},
      {"0;\xed\xa0\x80", OscAction::none, {"stream: change title request: invalid utf-8, ignoring request"}},
      {"1;my-icon", OscAction::none, {"stream: OSC 1 (change icon) received and ignored icon=my-icon"}},
      {"133;A", OscAction::semantic_prompt, {}},
      {"9;12", OscAction::semantic_prompt, {}},
      {"52;c;?", OscAction::clipboard_contents, {}},
      {"1337;Copy=:aGk=", OscAction::clipboard_contents, {}},
      {"7;file:///tmp", OscAction::report_pwd, {}},
      {"9;9;C:\\", OscAction::report_pwd, {}},
      {"22;pointer", OscAction::mouse_shape, {}},
      {"22;Pointer", OscAction::none, {"stream: unknown cursor shape: Pointer"}},
      {"4;1;?", OscAction::color_operation, {}},
      {"21;cursor=?", OscAction::kitty_color_report, {}},
      {"777;notify;T;B", OscAction::show_desktop_notification, {}},
      {"9;hello", OscAction::show_desktop_notification, {}},
      {"8;;http://x", OscAction::start_hyperlink, {}},
      {"8;;", OscAction::end_hyperlink, {}},
      {"9;4;1;50", OscAction::progress_report, {}},
      {"9;1;100", OscAction::none, {}},
      {"9;5", OscAction::none, {}},
      {"66;s=2;x", OscAction::none, {}},
      {"5522;type=read", OscAction::none, {}},
      {"3008;start=a", OscAction::none, {}},
  };
  // The parser returns a pointer to its own command, so a result has to be used before the next
  // parse.
  osc::Parser parser;
  for (const Case& c : cases) {
    const osc::Command* command = testing::parse(parser, c.body);
    ASSERT_NE(command, nullptr) << c.body;
    // Created after parsing, so the compared lines come from routing.
    LogCapture log;
    EXPECT_EQ(route_osc_command(*command).action, c.action) << c.body;
    EXPECT_EQ(log.lines(), c.logs) << c.body;
  }
  // The table compares actions alone; this checks the shape carried with one.
  EXPECT_EQ(route_osc_command(*testing::parse(parser, "22;top_right_corner")).shape, mouse::Shape::ne_resize);
  LogCapture log;
  // A default-constructed command has the invalid tag.
  EXPECT_EQ(route_osc_command(osc::Command{}).action, OscAction::none);
  EXPECT_EQ(log.lines(), Lines{"stream: invalid OSC, should never happen"});
}

}  // namespace
}  // namespace halvane::vt
